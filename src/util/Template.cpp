/*
 * Expands text templates with value tags, if and foreach blocks and macro calls. The constructor's
 * Parser pulls pieces from a Scanner and hands tag contents to ExprParser, which yields a tree of
 * Nodes and Exprs; execute then walks that tree with a Run that appends to an output string. Run
 * keeps a stack of contexts, the caller's at the bottom and one more for each foreach element
 * being expanded, and looks names up from the top down. Syntax errors therefore come from the
 * constructor, and errors about macros from execute. Nesting is limited because both parsing and
 * evaluation recurse.
 */
#include "util/Template.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "core/Array.h"
#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/Function.h"
#include "core/Record.h"

namespace brindle {

namespace {

[[noreturn]] void unexpected(std::string_view tag) {
  throw Error("Unexpected '" + std::string(tag) + "'");
}

[[noreturn]] void tooDeep() {
  throw Error("Template nesting deeper than " + std::to_string(Template::kMaxDepth) + " levels");
}

bool isNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isNameChar(char c) {
  return isNameStart(c) || isDigit(c);
}

// The characters a tag may hold. Anything else between the colons, such as a comma, a bracket or a
// line break, makes the whole run plain text: "::a[0]::" is printed as it stands.
bool isTagChar(char c) {
  static constexpr std::string_view kOthers = " ()&|!+=/><*.-\"";
  return isNameChar(c) || kOthers.find(c) != std::string_view::npos;
}

std::string_view trimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

std::string_view trimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  size_t b = 0, e = s.size();
  while (b < e && space(s[b])) ++b;
  while (e > b && space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// When a tag starts at `pos`, its end (past the closing "::") and its content; the content
// cannot hold a colon, so the first "::" after the opening one closes it.
bool tagAt(std::string_view s, size_t pos, size_t& end, std::string_view& content) {
  if (s.compare(pos, 2, "::") != 0) return false;
  size_t q = pos + 2;
  while (q < s.size() && isTagChar(s[q])) ++q;
  // "::::" has no content and is no tag. A scan that moves on by one character still finds the tag
  // in "::::x::", at its third colon.
  if (q == pos + 2 || s.compare(q, 2, "::") != 0) return false;
  content = s.substr(pos + 2, q - pos - 2);
  end = q + 2;
  return true;
}

// ---- Expressions ----

enum class Op : uint8_t {
  Literal,
  Path,
  Field,
  Not,
  Neg,
  Mul,
  Div,
  Add,
  Sub,
  Lt,
  Gt,
  Le,
  Ge,
  Eq,
  Ne,
  And,
  Or,
};

struct Expr;
using ExprPtr = std::unique_ptr<const Expr>;

struct Expr {
  Op op = Op::Literal;
  // Levels of the tree from here down, a leaf being 1; node() and parsePostfix() keep it within
  // kMaxDepth.
  int height = 1;
  Value literal;
  // Path: the name looked up in the contexts, then the fields read from it; Field: the fields
  // read from the value of `a`.
  std::vector<std::string> path;
  ExprPtr a, b;
};

// A recursive descent parser with one token of lookahead: tok_ holds the next token not yet used,
// and each parse method leaves it on the first token after its own part. `tag` serves the error
// messages.
class ExprParser {
 public:
  ExprParser(std::string_view src, std::string_view tag) : src_(src), tag_(tag) {}

  ExprPtr parse() {
    advance();
    ExprPtr e = parseLevel(0, 0);
    // The whole text has to be one expression; in "a b" the second name is left over and fails
    // here.
    if (tok_.kind != Tok::End) unexpected(tag_);
    return e;
  }

 private:
  enum class Tok : uint8_t { End, Number, String, Name, Op, LParen, RParen, Dot };
  struct Token {
    Tok kind = Tok::End;
    std::string_view text;
    Value value;
  };

  // Binary operators by level, loosest first.
  static constexpr int kLevels = 6;

  // The operator of this level at the current token, or nothing, which ends the loop in parseLevel
  // and leaves the token to a looser level.
  std::optional<Op> binaryAt(int level) const {
    if (tok_.kind != Tok::Op) return std::nullopt;
    std::string_view t = tok_.text;
    switch (level) {
      case 0:
        if (t == "||") return Op::Or;
        break;
      case 1:
        if (t == "&&") return Op::And;
        break;
      case 2:
        if (t == "==") return Op::Eq;
        if (t == "!=") return Op::Ne;
        break;
      case 3:
        if (t == "<") return Op::Lt;
        if (t == ">") return Op::Gt;
        if (t == "<=") return Op::Le;
        if (t == ">=") return Op::Ge;
        break;
      case 4:
        if (t == "+") return Op::Add;
        if (t == "-") return Op::Sub;
        break;
      case 5:
        if (t == "*") return Op::Mul;
        if (t == "/") return Op::Div;
        break;
    }
    return std::nullopt;
  }

  ExprPtr node(Op op, ExprPtr a, ExprPtr b = nullptr) {
    auto e = std::make_unique<Expr>();
    e->op = op;
    e->height = 1 + std::max(a ? a->height : 0, b ? b->height : 0);
    // A long chain of operators builds a deep tree without deep parsing; evaluating it would
    // recurse as deep as the tree.
    if (e->height > Template::kMaxDepth) tooDeep();
    e->a = std::move(a);
    e->b = std::move(b);
    return e;
  }

  // Each level parses its operands one level tighter, so "1+2*3" groups the product first. The
  // loop makes operators of one level group to the left: "8-3-2" is (8-3)-2, which is 3.
  ExprPtr parseLevel(int level, int depth) {
    if (level == kLevels) return parseUnary(depth);
    ExprPtr left = parseLevel(level + 1, depth);
    while (auto op = binaryAt(level)) {
      advance();
      left = node(*op, std::move(left), parseLevel(level + 1, depth));
    }
    return left;
  }

  ExprPtr parseUnary(int depth) {
    if (tok_.kind == Tok::Op && (tok_.text == "!" || tok_.text == "-")) {
      if (depth + 1 > Template::kMaxDepth) tooDeep();
      Op op = tok_.text == "!" ? Op::Not : Op::Neg;
      advance();
      // Signs stack by recursion, so "--a" is two negations; depth counts them because a long row
      // of signs recurses without building a node first. The operand includes its fields, so
      // "!a.b" negates a.b.
      return node(op, parseUnary(depth + 1));
    }
    return parsePostfix(depth);
  }

  ExprPtr parsePostfix(int depth) {
    ExprPtr e = parsePrimary(depth);
    if (tok_.kind != Tok::Dot) return e;
    auto chain = std::make_unique<Expr>();
    // Fields after a name join its path, so "a.b.c" is one Path node of three names, and so is
    // "(a.b).c". The path is copied because `e` is const.
    if (e->op == Op::Path) {
      chain->op = Op::Path;
      chain->path = e->path;
    } else {
      // Other values, such as a literal or a sum in parentheses, become the `a` of a Field node,
      // which holds just the names after the dots.
      chain->op = Op::Field;
      chain->height = e->height + 1;
      if (chain->height > Template::kMaxDepth) tooDeep();
      chain->a = std::move(e);
    }
    while (tok_.kind == Tok::Dot) {
      advance();
      if (tok_.kind != Tok::Name) unexpected(tag_);
      chain->path.emplace_back(tok_.text);
      advance();
    }
    return chain;
  }

  ExprPtr parsePrimary(int depth) {
    auto e = std::make_unique<Expr>();
    switch (tok_.kind) {
      case Tok::Number:
      case Tok::String:
        e->literal = tok_.value;
        break;
      case Tok::Name:
        // These words are constants only at the start of a path; after a dot parsePostfix takes
        // them as field names.
        if (tok_.text == "true") {
          e->literal = true;
        } else if (tok_.text == "false") {
          e->literal = false;
        } else if (tok_.text == "null") {
          e->literal = Value();
        } else {
          e->op = Op::Path;
          e->path.emplace_back(tok_.text);
        }
        break;
      case Tok::LParen: {
        if (depth + 1 > Template::kMaxDepth) tooDeep();
        advance();
        ExprPtr inner = parseLevel(0, depth + 1);
        if (tok_.kind != Tok::RParen) unexpected(tag_);
        advance();
        // The closing parenthesis is already consumed, so this returns without the advance at the
        // end. Parentheses leave no node behind.
        return inner;
      }
      default:
        unexpected(tag_);
    }
    advance();
    return e;
  }

  void advance() {
    while (pos_ < src_.size() && src_[pos_] == ' ') ++pos_;
    tok_ = Token{};
    // At the end the fresh token stays Tok::End, however often advance is called.
    if (pos_ == src_.size()) return;
    size_t start = pos_;
    char c = src_[pos_];
    if (isDigit(c)) {
      while (pos_ < src_.size() && isDigit(src_[pos_])) ++pos_;
      // The dot belongs to the number only when a digit follows: "1.5" is one token, while "1.x"
      // is a number, a dot and a name.
      bool isFloat = pos_ + 1 < src_.size() && src_[pos_] == '.' && isDigit(src_[pos_ + 1]);
      if (isFloat) {
        ++pos_;
        while (pos_ < src_.size() && isDigit(src_[pos_])) ++pos_;
      }
      // Refuses "12ab", and also "1.5e3", since exponents are not part of the syntax.
      if (pos_ < src_.size() && isNameChar(src_[pos_])) unexpected(tag_);
      tok_.kind = Tok::Number;
      tok_.value = numberLiteral(src_.substr(start, pos_ - start), isFloat);
    } else if (isNameStart(c)) {
      while (pos_ < src_.size() && isNameChar(src_[pos_])) ++pos_;
      tok_.kind = Tok::Name;
    } else if (c == '"') {
      size_t close = src_.find('"', pos_ + 1);
      if (close == std::string_view::npos) unexpected(tag_);
      tok_.kind = Tok::String;
      tok_.value = Value(src_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
    } else if (c == '(' || c == ')' || c == '.') {
      ++pos_;
      tok_.kind = c == '(' ? Tok::LParen : c == ')' ? Tok::RParen : Tok::Dot;
    } else {
      // Pairs are tried before single characters, or "<=" would be read as "<" and a stray "=". A
      // lone "=", "&" or "|" matches neither list and is an error.
      static constexpr std::string_view kPairs[] = {"==", "!=", "<=", ">=", "&&", "||"};
      tok_.kind = Tok::Op;
      for (std::string_view pair : kPairs) {
        if (src_.compare(pos_, 2, pair) == 0) {
          pos_ += 2;
          break;
        }
      }
      if (pos_ == start) {
        if (std::string_view("+-*/<>!").find(c) == std::string_view::npos) unexpected(tag_);
        ++pos_;
      }
    }
    tok_.text = src_.substr(start, pos_ - start);
  }

  static Value numberLiteral(std::string_view digits, bool isFloat) {
    const char* end = digits.data() + digits.size();
    if (!isFloat) {
      // The sign is a separate operator, so the smallest 64-bit integer cannot be written as an
      // integer: its digits alone are one too large and become a float before Neg sees them.
      int64_t i = 0;
      if (std::from_chars(digits.data(), end, i).ec == std::errc()) return i;
    }
    // Integers too large for 64 bits become floats, as they would in a script.
    double d = 0;
    std::from_chars(digits.data(), end, d);
    return d;
  }

  std::string_view src_;
  std::string_view tag_;
  size_t pos_ = 0;
  Token tok_;
};

// ---- The tree of a template ----

struct Node;
using Nodes = std::vector<Node>;

struct Branch {
  ExprPtr cond;
  Nodes body;
};

// An argument takes one of two forms, decided by Parser::macro; Run tests `value` to tell them
// apart.
struct MacroArg {
  ExprPtr value;  // set when the argument is one expression tag
  Nodes text;     // otherwise the argument expanded as a template
};

struct Block {
  std::vector<Branch> branches;  // If: the if and elseif branches
  Nodes body;                    // Foreach: the body; If: the else part
  std::vector<MacroArg> args;    // Macro
};

// Text and value tags are most of a template, so what only blocks need lives apart.
struct Node {
  enum class Kind : uint8_t { Text, Print, If, Foreach, Macro };
  Kind kind = Kind::Text;
  std::string text;  // Text: the text; Macro: the macro's name
  ExprPtr expr;      // Print, Foreach
  std::unique_ptr<Block> block;
};

// The text cut into plain text, tags and macro calls, one piece at a time.
class Scanner {
 public:
  // The views point into the scanned text, so a Piece is good only as long as that text lives.
  struct Piece {
    enum class Kind : uint8_t { End, Text, Tag, Macro };
    Kind kind = Kind::End;
    std::string_view text;  // Text: the text; Tag: the content, trimmed; Macro: the name
    std::vector<std::string_view> args;
  };

  explicit Scanner(std::string_view src) : src_(src) {}

  Piece next() {
    Piece piece;
    // A tag found behind plain text was kept by the last call. No scan has run since, so end_
    // still marks its end. "Hi ::x::!" gives the text "Hi ", then the tag x, then the text "!".
    if (pending_) {
      piece = std::move(*pending_);
      pending_.reset();
      pos_ = end_;
      return piece;
    }
    if (pos_ == src_.size()) return piece;
    size_t at = pos_;
    // A colon or dollar sign that starts nothing is part of the text, as in "10:30", and the
    // search goes on one character later.
    while ((at = src_.find_first_of(":$", at)) != std::string_view::npos) {
      if (special(at, piece)) break;
      ++at;
    }
    // Nothing lies before the tag or macro call, so it can go out at once; an unsuccessful search
    // gives npos, which is not equal to pos_ here.
    if (at == pos_) {
      pos_ = end_;
      return piece;
    }
    // The plain text before the tag or macro goes first; the tag or macro waits for the next
    // call.
    if (at != std::string_view::npos) pending_ = std::move(piece);
    size_t start = pos_;
    pos_ = at == std::string_view::npos ? src_.size() : at;
    return Piece{Piece::Kind::Text, src_.substr(start, pos_ - start), {}};
  }

 private:
  // Whether a tag or a macro call starts at `at`; fills `piece` and `end_` when one does.
  bool special(size_t at, Piece& piece) {
    std::string_view content;
    if (tagAt(src_, at, end_, content)) {
      piece = Piece{Piece::Kind::Tag, trimBlanks(content), {}};
      return true;
    }
    if (src_.compare(at, 2, "$$") != 0) return false;
    size_t q = at + 2;
    // A macro call is "$$", a name and "(" without gaps; "$$5" or "$$name" without a parenthesis
    // stays plain text.
    if (q >= src_.size() || !isNameStart(src_[q])) return false;
    while (q < src_.size() && isNameChar(src_[q])) ++q;
    if (q >= src_.size() || src_[q] != '(') return false;
    piece = Piece{Piece::Kind::Macro, src_.substr(at + 2, q - at - 2), {}};
    end_ = splitArgs(q + 1, piece.args);
    return true;
  }

  // Splits the arguments that start at `from` at the commas of the outer parenthesis; tags
  // are skipped whole, so their parentheses do not count. Answers the end of the call.
  size_t splitArgs(size_t from, std::vector<std::string_view>& args) {
    // The count starts at 1 for the parenthesis of the call itself. "$$m(a, (b,c), ::x::)" splits
    // into "a", "(b,c)" and "::x::", because the inner comma is met at depth 2.
    int depth = 1;
    size_t argStart = from;
    for (size_t i = from; i < src_.size();) {
      size_t tagEnd;
      std::string_view content;
      if (tagAt(src_, i, tagEnd, content)) {
        i = tagEnd;
        continue;
      }
      char c = src_[i];
      if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        args.push_back(trimSpace(src_.substr(argStart, i - argStart)));
        // "$$m()" has no arguments, while "$$m(,)" has two empty ones.
        if (args.size() == 1 && args[0].empty()) args.clear();
        return i + 1;
      } else if (c == ',' && depth == 1) {
        args.push_back(trimSpace(src_.substr(argStart, i - argStart)));
        argStart = i + 1;
      }
      ++i;
    }
    throw Error("Unclosed macro parenthesis");
  }

  std::string_view src_;
  size_t pos_ = 0;
  size_t end_ = 0;  // the end of the last tag or macro call found
  std::optional<Piece> pending_;
};

class Parser {
 public:
  // `depth` carries on from the enclosing template when the text is a macro argument, so that
  // calls nested inside arguments count towards the same limit.
  Parser(std::string_view src, int depth) : scan_(src), depth_(depth) {
    if (depth_ > Template::kMaxDepth) tooDeep();
  }

  Nodes parseDocument() {
    Nodes nodes = parseSequence(depth_);
    // At the top level no block is open, so a tag that divides or closes one has nothing to belong
    // to.
    if (stop_ != Tag::None) unexpected(stopText_);
    return nodes;
  }

 private:
  enum class Tag : uint8_t { None, Expr, If, ElseIf, Else, End, Foreach };

  // The kind of a tag and, for the expression kinds, its expression text.
  static Tag classify(std::string_view tag, std::string_view& expr) {
    // The word takes in all name characters, so "iffy" is an ordinary expression, while "if(x)" is
    // a condition even without a blank.
    size_t n = 0;
    while (n < tag.size() && isNameChar(tag[n])) ++n;
    std::string_view word = tag.substr(0, n), rest = tag.substr(n);
    Tag kind = word == "if"        ? Tag::If
               : word == "elseif"  ? Tag::ElseIf
               : word == "foreach" ? Tag::Foreach
               : word == "else"    ? Tag::Else
               : word == "end"     ? Tag::End
                                   : Tag::Expr;
    if (kind == Tag::Expr) {
      expr = tag;
    } else if ((kind == Tag::Else || kind == Tag::End) != rest.empty()) {
      unexpected(tag);  // `else x`, `end x`, or `if`, `elseif` and `foreach` without expression
    } else {
      expr = rest;
    }
    return kind;
  }

  // Nodes up to the end of the text or up to a tag that divides or closes a block (elseif,
  // else, end), which is left in stop_ for the caller to judge.
  Nodes parseSequence(int depth) {
    Nodes nodes;
    for (;;) {
      Scanner::Piece piece = scan_.next();
      switch (piece.kind) {
        case Scanner::Piece::Kind::End:
          stop_ = Tag::None;
          return nodes;
        case Scanner::Piece::Kind::Text: {
          Node& n = nodes.emplace_back();
          // The node gets its own copy of the text, since the view does not outlive the source.
          n.text = piece.text;
          break;
        }
        case Scanner::Piece::Kind::Macro:
          nodes.push_back(macro(piece, depth));
          break;
        case Scanner::Piece::Kind::Tag: {
          std::string_view expr;
          Tag kind = classify(piece.text, expr);
          if (kind == Tag::If) {
            nodes.push_back(parseIf(piece.text, expr, depth));
          } else if (kind == Tag::Foreach) {
            nodes.push_back(parseForeach(piece.text, expr, depth));
          } else if (kind == Tag::Expr) {
            Node& n = nodes.emplace_back();
            n.kind = Node::Kind::Print;
            n.expr = ExprParser(expr, piece.text).parse();
          } else {
            // The tag is already consumed, so the caller can learn what ended the sequence only
            // from these three fields, and must read them before parsing further.
            stop_ = kind;
            stopText_ = piece.text;
            stopExpr_ = expr;
            return nodes;
          }
          break;
        }
      }
    }
  }

  Node parseIf(std::string_view tag, std::string_view expr, int depth) {
    if (depth + 1 > Template::kMaxDepth) tooDeep();
    Node n;
    n.kind = Node::Kind::If;
    n.block = std::make_unique<Block>();
    ExprPtr cond = ExprParser(expr, tag).parse();
    // Each round parses the body of the condition in `cond`; an elseif supplies the next condition
    // from the stop fields, else leaves the loop, and end finishes the node.
    for (;;) {
      Nodes body = parseSequence(depth + 1);
      n.block->branches.push_back(Branch{std::move(cond), std::move(body)});
      if (stop_ == Tag::None) throw Error("Unclosed 'if'");
      if (stop_ == Tag::End) return n;
      if (stop_ == Tag::Else) break;
      cond = ExprParser(stopExpr_, stopText_).parse();
    }
    n.block->body = parseSequence(depth + 1);
    if (stop_ == Tag::None) throw Error("Unclosed 'else'");
    // After else only end may follow; a second else or a late elseif is an error.
    if (stop_ != Tag::End) unexpected(stopText_);
    return n;
  }

  Node parseForeach(std::string_view tag, std::string_view expr, int depth) {
    if (depth + 1 > Template::kMaxDepth) tooDeep();
    Node n;
    n.kind = Node::Kind::Foreach;
    n.block = std::make_unique<Block>();
    n.expr = ExprParser(expr, tag).parse();
    n.block->body = parseSequence(depth + 1);
    if (stop_ == Tag::None) throw Error("Unclosed 'foreach'");
    if (stop_ != Tag::End) unexpected(stopText_);
    return n;
  }

  Node macro(const Scanner::Piece& piece, int depth) {
    Node n;
    n.kind = Node::Kind::Macro;
    n.block = std::make_unique<Block>();
    n.text = piece.text;
    for (std::string_view arg : piece.args) {
      MacroArg& a = n.block->args.emplace_back();
      size_t end;
      std::string_view content, expr;
      // The tag must fill the whole argument. "::user::" passes the value itself with its type,
      // while "Dear ::user::" is expanded and passed as a string. A block tag goes the second way
      // too, so the nested parser can match it with its end.
      if (tagAt(arg, 0, end, content) && end == arg.size() &&
          classify(trimBlanks(content), expr) == Tag::Expr) {
        a.value = ExprParser(expr, expr).parse();
      } else {
        a.text = Parser(arg, depth + 1).parseDocument();
      }
    }
    return n;
  }

  Scanner scan_;
  int depth_;
  Tag stop_ = Tag::None;
  std::string_view stopText_, stopExpr_;
};

// ---- Execution ----

using Scopes = std::vector<Value>;

// The test behind if, "!", "&&" and "||". Zero, NaN, an empty string and an empty array count as
// false; "0" is a string with content and counts as true, and so does an empty record.
bool truthy(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      return false;
    case Kind::Bool:
      return v.boolValue();
    case Kind::Int:
      return v.intValue() != 0;
    case Kind::Float:
      return v.floatValue() != 0.0 && !std::isnan(v.floatValue());
    case Kind::String:
      return !v.str().empty();
    case Kind::Array:
      return !v.array()->empty();
    default:
      return true;
  }
}

// A context's own field `name`; `found` tells a field that holds null from a missing one, so
// that only missing names are looked up further out.
Value ownField(const Value& ctx, std::string_view name, bool& found) {
  found = false;
  if (auto r = ctx.record()) {
    const Value* v = r->find(name);
    found = v != nullptr;
    return v ? *v : Value();
  }
  if (auto o = ctx.object()) {
    found = o->hasMember(name);
    Value v = o->get(name);
    // A value that is not null counts as found even if hasMember did not report the name.
    found = found || !v.isNull();
    return v;
  }
  if (auto c = ctx.classInfo()) {
    found = c->findStatic(name) != nullptr;
    return found ? c->getStatic(name) : Value();
  }
  return {};
}

Value field(const Value& v, std::string_view name) {
  bool found;
  // A missing field reads as null, and null has no fields either, so "a.b.c" is null without an
  // error when b is missing.
  return ownField(v, name, found);
}

Value lookup(const Scopes& scopes, std::string_view name) {
  // Names the innermost context itself, which is how a foreach body reaches an element without
  // fields, such as a string or number. The stack must not be empty; Run's constructor sees to
  // that.
  if (name == "__current__") return scopes.back();
  bool found;
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
    Value v = ownField(*it, name, found);
    if (found) return v;
  }
  return {};
}

// An operand as an integer or a float: `isInt` tells which of `i` and `d` holds it.
struct Number {
  bool isInt;
  int64_t i;
  double d;
  double asFloat() const { return isInt ? static_cast<double>(i) : d; }
};

Number numberOf(const Value& v) {
  switch (v.kind()) {
    case Kind::Int:
      return {true, v.intValue(), 0};
    case Kind::Float:
      return {false, 0, v.floatValue()};
    case Kind::Bool:
      return {true, v.boolValue() ? 1 : 0, 0};
    case Kind::String: {
      double d = v.toFloat();
      int64_t i = v.toInt();
      // A string counts as an integer when both conversions agree, and otherwise as a float. NaN
      // equals nothing, so it takes the float way.
      if (static_cast<double>(i) == d) return {true, i, 0};
      return {false, 0, d};
    }
    default:
      return {true, 0, 0};
  }
}

Value arithmetic(Op op, const Value& x, const Value& y) {
  // One string operand is enough to make "+" join text: "1" + 2 is "12". The other operators turn
  // strings into numbers.
  if (op == Op::Add && (x.isString() || y.isString())) return Value(x.toString() + y.toString());
  Number a = numberOf(x), b = numberOf(y);
  // Division is left out, so it is done in floats even for two integers: 7/2 is 3.5, and a zero
  // divisor gives infinity or NaN.
  if (a.isInt && b.isInt && op != Op::Div) {
    int64_t r;
    bool overflow = op == Op::Add   ? __builtin_add_overflow(a.i, b.i, &r)
                    : op == Op::Sub ? __builtin_sub_overflow(a.i, b.i, &r)
                                    : __builtin_mul_overflow(a.i, b.i, &r);
    // A result beyond 64 bits is computed again below as a float instead of wrapping round.
    if (!overflow) return r;
  }
  double p = a.asFloat(), q = b.asFloat();
  switch (op) {
    case Op::Add:
      return p + q;
    case Op::Sub:
      return p - q;
    case Op::Mul:
      return p * q;
    default:
      return p / q;
  }
}

bool compare(Op op, const Value& x, const Value& y) {
  int order;
  // Two strings compare as text, so "10" < "9" holds; as soon as one side is not a string, both
  // are compared as numbers.
  if (x.isString() && y.isString()) {
    int c = x.str().compare(y.str());
    order = c < 0 ? -1 : c > 0 ? 1 : 0;
  } else {
    Number a = numberOf(x), b = numberOf(y);
    // Integers are compared as they are, because as doubles 9007199254740992 and 9007199254740993
    // would be equal.
    if (a.isInt && b.isInt) {
      order = a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    } else {
      double p = a.asFloat(), q = b.asFloat();
      // NaN has no order, so "<=" and ">=" are false as well.
      if (std::isnan(p) || std::isnan(q)) return false;
      order = p < q ? -1 : p > q ? 1 : 0;
    }
  }
  switch (op) {
    case Op::Lt:
      return order < 0;
    case Op::Gt:
      return order > 0;
    case Op::Le:
      return order <= 0;
    default:
      return order >= 0;
  }
}

// One expansion of a parsed tree: node() writes to *out_, eval() computes values, and both see the
// contexts in scopes_. The macros are held by reference and have to outlive the run.
class Run {
 public:
  Run(const Value& context, const Value& macros, std::string& out) : macros_(macros), out_(&out) {
    scopes_.push_back(context);
  }

  void nodes(const Nodes& list) {
    for (const Node& n : list) node(n);
  }

 private:
  void node(const Node& n) {
    switch (n.kind) {
      case Node::Kind::Text:
        *out_ += n.text;
        break;
      case Node::Kind::Print:
        print(eval(*n.expr));
        break;
      case Node::Kind::If:
        for (const Branch& b : n.block->branches) {
          // The first true condition wins; later ones are not evaluated.
          if (truthy(eval(*b.cond))) return nodes(b.body);
        }
        // Empty when the template has no else, and then nothing is printed.
        nodes(n.block->body);
        break;
      case Node::Kind::Foreach:
        foreach (n)
          ;
        break;
      case Node::Kind::Macro:
        macro(n);
        break;
    }
  }

  void print(const Value& v) {
    if (v.isString()) {
      *out_ += v.str();
    } else {
      *out_ += v.toString();
    }
  }

  void foreach (const Node& n) {
    Value over = eval(*n.expr);
    // An array is walked element by element and a record value by value, without its field names;
    // other values, null among them, print nothing.
    if (auto a = over.array()) {
      // By index, so that a macro that changes the array while it is walked cannot invalidate
      // an iterator.
      for (size_t i = 0; i < a->size(); ++i) each(a->at(i), n.block->body);
    } else if (auto r = over.record()) {
      // The values are copied before the body runs, so a macro that changes the record does not
      // disturb the walk.
      std::vector<Value> values;
      values.reserve(r->size());
      for (const auto& f : *r) values.push_back(f.second);
      for (const Value& v : values) each(v, n.block->body);
    }
  }

  void each(const Value& element, const Nodes& body) {
    // The element becomes the innermost context: its fields hide equal names further out, and
    // names it lacks are still found there.
    scopes_.push_back(element);
    nodes(body);
    scopes_.pop_back();
  }

  void macro(const Node& n) {
    // A template without macro calls runs without a macros value; the first call then fails as
    // unknown.
    Value fnValue = macros_.isNull() ? Value() : getMember(macros_, n.text);
    if (fnValue.isNull()) throw Error("Unknown macro '" + n.text + "'");
    FunctionPtr fn = fnValue.function();
    if (!fn) throw Error("Macro '" + n.text + "' is not a function");

    std::vector<Value> args;
    // One place more than the written arguments, because the resolver goes first: a macro receives
    // a function that looks up a path, then its own arguments.
    args.reserve(n.block->args.size() + 1);
    // The resolver keeps its own copy of the contexts: a macro may hold on to it after the
    // call, when this run's contexts are gone.
    args.push_back(makeFunction([scopes = scopes_](Args a) -> Value {
      std::string path = a.empty() ? std::string() : a[0].toString();
      // For "user.name" the dot is at 4: "user" is looked up in the contexts, then "name" is read
      // from the result.
      size_t dot = path.find('.');
      Value v = lookup(scopes, std::string_view(path).substr(0, dot));
      while (dot != std::string::npos) {
        size_t next = path.find('.', dot + 1);
        // For the last part `next` is npos, and the count becomes so large that substr stops at
        // the end of the path.
        v = field(v, std::string_view(path).substr(dot + 1, next - dot - 1));
        dot = next;
      }
      return v;
    }));
    for (const MacroArg& a : n.block->args) {
      if (a.value) {
        args.push_back(eval(*a.value));
      } else {
        std::string text;
        std::string* outer = out_;
        // Output goes to a local string while the argument expands, so text, values and nested
        // macro calls inside it end up in the argument; afterwards the outer target is put back.
        out_ = &text;
        nodes(a.text);
        out_ = outer;
        args.push_back(Value(std::move(text)));
      }
    }
    Value result = fn->call(args);
    // A macro that returns null prints nothing, rather than the text of null.
    if (!result.isNull()) print(result);
  }

  Value eval(const Expr& e) {
    switch (e.op) {
      case Op::Literal:
        return e.literal;
      case Op::Path:
      case Op::Field: {
        // A Path takes its first name from the contexts and reads fields from index 1 on; a Field
        // starts from the value of `a` and reads from index 0.
        Value v = e.op == Op::Path ? lookup(scopes_, e.path[0]) : eval(*e.a);
        for (size_t i = e.op == Op::Path ? 1 : 0; i < e.path.size(); ++i) v = field(v, e.path[i]);
        return v;
      }
      case Op::Not:
        return !truthy(eval(*e.a));
      case Op::Neg: {
        Value v = eval(*e.a);
        Number n = numberOf(v);
        int64_t r;
        // Negating the smallest 64-bit integer overflows, and the result is then a float.
        if (n.isInt && !__builtin_sub_overflow(int64_t{0}, n.i, &r)) return r;
        return -n.asFloat();
      }
      case Op::And:
        // The right side is evaluated only if the left is true. The result is a boolean and not
        // one of the operands, so "a || b" cannot serve as a default value.
        return truthy(eval(*e.a)) && truthy(eval(*e.b));
      case Op::Or:
        return truthy(eval(*e.a)) || truthy(eval(*e.b));
      case Op::Eq:
      case Op::Ne: {
        // The left operand gets a statement of its own because C++ leaves the order of evaluating
        // function arguments open.
        Value a = eval(*e.a);
        return same(a, eval(*e.b)) == (e.op == Op::Eq);
      }
      case Op::Lt:
      case Op::Gt:
      case Op::Le:
      case Op::Ge: {
        Value a = eval(*e.a);
        return compare(e.op, a, eval(*e.b));
      }
      default: {
        Value a = eval(*e.a);
        return arithmetic(e.op, a, eval(*e.b));
      }
    }
  }

  const Value& macros_;
  std::string* out_;
  Scopes scopes_;
};

}  // namespace

struct Template::Tree {
  Nodes nodes;
};

const ClassInfo& Template::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Template>("brindle.util.Template")
                                    .constructor<std::string>()
                                    .method("execute", &Template::execute)
                                    .build();
  return info;
}

// Parsing happens here and may throw; a Template that exists has a complete tree, which no longer
// needs `text`.
Template::Template(std::string_view text)
    : tree_(std::make_unique<Tree>(Tree{Parser(text, 0).parseDocument()})) {}

// Tree is a complete type at this point, which a unique_ptr needs in order to delete it.
Template::~Template() = default;

// Each call has its own Run and output and only reads the tree, so one template can be executed
// repeatedly with different contexts. If a macro call throws, the text produced so far is lost.
std::string Template::execute(const Value& context, const Value& macros) const {
  std::string out;
  Run(context, macros, out).nodes(tree_->nodes);
  return out;
}

}  // namespace brindle
