#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Array.h"
#include "core/Object.h"

namespace pugi {
class xml_node;
}

namespace brindle::sys {

class XmlStore;

// A node of an XML 1.0 document: element, text (PCData), CDATA section, comment, document type,
// processing instruction or the document itself. Documents are read by pugixml and kept as
// these nodes, which scripts walk and change; `toString` writes them back as XML. Nodes live in
// an `XmlStore` (the nodes of one document, or of trees put together); the handles that the
// functions below give share the store's ownership.
class Xml final : public Object {
  BRINDLE_OBJECT
 public:
  enum Type : int { Element = 0, PCData = 1, CData = 2, Comment = 3, DocType = 4,
                    ProcessingInstruction = 5, Document = 6 };
  // Elements nest at most this deep, in what is read and in what is written.
  static constexpr int kMaxDepth = 1000;

  // Made by a store only.
  Xml(Type type, std::string nameOrValue);
  ~Xml() override;
  Xml(const Xml&) = delete;
  Xml& operator=(const Xml&) = delete;

  // Malformed text raises "Invalid XML at line L, column C: reason".
  static std::shared_ptr<Xml> parse(std::string_view text);
  static std::shared_ptr<Xml> createElement(std::string name);
  static std::shared_ptr<Xml> createPCData(std::string text);
  static std::shared_ptr<Xml> createCData(std::string text);
  static std::shared_ptr<Xml> createComment(std::string text);
  static std::shared_ptr<Xml> createDocType(std::string text);
  static std::shared_ptr<Xml> createProcessingInstruction(std::string text);
  static std::shared_ptr<Xml> createDocument();

  Type nodeType() const { return type_; }
  // The name of an element; an error for other nodes.
  const std::string& nodeName() const;
  void setNodeName(std::string name);
  // The text of any node but elements and documents; an error for those.
  const std::string& nodeValue() const;
  void setNodeValue(std::string value);
  std::shared_ptr<Xml> parent() const;

  // Attributes of an element (in document order); an error on other nodes.
  Value attribute(const std::string& name) const;  // null when the element has none
  void setAttribute(const std::string& name, const std::string& value);
  bool hasAttribute(const std::string& name) const;
  void removeAttribute(const std::string& name);
  ArrayPtr attributes() const;

  ArrayPtr children() const;
  ArrayPtr elements() const;
  ArrayPtr elementsNamed(const std::string& name) const;
  std::shared_ptr<Xml> firstChild() const;
  std::shared_ptr<Xml> firstElement() const;
  // Moves `x` here from wherever it was, at the end or at `pos`.
  void addChild(const std::shared_ptr<Xml>& x);
  void insertChild(const std::shared_ptr<Xml>& x, int64_t pos);
  bool removeChild(const std::shared_ptr<Xml>& x);

  std::string toString() const override;
  // Takes the attributes of a parsed element; false when a name is repeated.
  bool readAttributes(const pugi::xml_node& n);

  // A handle to this node, sharing its store's ownership.
  std::shared_ptr<Xml> handle() const;
  // The same, sharing `owner`, a handle to this node's store.
  std::shared_ptr<Xml> handle(const ObjectPtr& owner) const {
    return std::shared_ptr<Xml>(owner, const_cast<Xml*>(this));
  }
  Object* keptAliveBy() const noexcept override;

 private:
  friend class XmlStore;
  void requireElement(const char* what) const;
  void requireContainer() const;
  void adopt(Xml& x);
  bool detach(Xml& x);
  void write(std::string& out, int depth) const;

  Type type_;
  std::string name_;  // an element's name, any other node's text
  std::vector<std::pair<std::string, std::string>> attributes_;
  std::vector<Xml*> children_;  // nodes of the same store
  Xml* parent_ = nullptr;
  XmlStore* store_ = nullptr;
};

}  // namespace brindle::sys
