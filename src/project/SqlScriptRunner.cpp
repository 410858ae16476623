#include "project/SqlScriptRunner.h"

#include <cctype>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/Trace.h"
#include "core/Utf8Codec.h"
#include "project/Connection.h"
#include "project/ResultSet.h"
#include "project/SqliteResultSet.h"

namespace brindle {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trimLeft(const std::string& s) {
  size_t b = 0;
  while (b < s.size() && isBlank(s[b])) ++b;
  return s.substr(b);
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool isWordChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

// Splits a script, fed line by line, into statements. Line comments ("--") are cut; a ";"
// ends a statement unless it stands in a quoted text, a block comment, or a BEGIN/CASE ... END
// block (so a trigger is one statement). Quotes and block comments are followed across lines
// and across the ";" of a line: text inside them is kept as written, line breaks included.
// Outside them, the pieces of a statement are trimmed and joined with one space.
class StatementSplitter {
 public:
  explicit StatementSplitter(std::function<void(const std::string&)> execute)
      : execute_(std::move(execute)) {}

  void feed(const std::string& line) {
    size_t segmentStart = 0;
    bool segmentInCode = state_ == Code;
    bool firstOfLine = true;
    size_t end = line.size();
    words_.clear();
    for (size_t i = 0; i < line.size(); ++i) {
      char ch = line[i];
      char next = i + 1 < line.size() ? line[i + 1] : '\0';
      switch (state_) {
        case Single:
          if (ch == '\'') state_ = Code;
          continue;
        case Double:
          if (ch == '"') state_ = Code;
          continue;
        case Block:
          if (ch == '*' && next == '/') {
            state_ = Code;
            ++i;
          }
          continue;
        case Code:
          break;
      }
      if (isWordChar(ch)) {
        word_ += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        continue;
      }
      endWord();
      if (ch == '-' && next == '-') {
        end = i;
        break;
      }
      if (ch == '/' && next == '*') {
        state_ = Block;
        ++i;
      } else if (ch == '\'') {
        state_ = Single;
      } else if (ch == '"') {
        state_ = Double;
      } else if (ch == ';') {
        endStatement(line.substr(segmentStart, i - segmentStart), segmentInCode, firstOfLine);
        segmentStart = i + 1;
        segmentInCode = true;
        firstOfLine = false;
      }
    }
    endWord();
    std::string rest = line.substr(segmentStart, end - segmentStart);
    if (segmentInCode) {
      rest = trimLeft(rest);
      applyBlockRules(false);
      if (!rest.empty()) append(rest, " ");
    } else {
      applyBlockRules(false);
      append(rest, "\n");
    }
  }

  // The text left once the script has ended.
  void finish() {
    std::string statement = trim(buffer_);
    buffer_.clear();
    if (!statement.empty()) execute_(statement);
  }

 private:
  enum State { Code, Single, Double, Block };

  void endWord() {
    if (!word_.empty()) words_.push_back(std::move(word_));
    word_.clear();
  }

  void append(const std::string& text, const char* joint) {
    if (!buffer_.empty()) buffer_ += joint;
    buffer_ += text;
  }

  void endStatement(const std::string& piece, bool inCode, bool firstOfLine) {
    bool wholeStatement = buffer_.empty() && inCode;
    if (inCode) {
      append(trim(piece), " ");
    } else {
      append(piece, firstOfLine ? "\n" : "");
    }
    applyBlockRules(wholeStatement);
    if (depth_ != 0) {
      buffer_ += ";";
      return;
    }
    finish();
  }

  // BEGIN and CASE open a block, END closes one; the words of quoted texts and comments were
  // never collected. A statement that is nothing but BEGIN [DEFERRED | IMMEDIATE | EXCLUSIVE]
  // [TRANSACTION] opens a transaction, not a block.
  void applyBlockRules(bool wholeStatement) {
    static const char* const kTransactionWords[] = {"deferred", "immediate", "exclusive",
                                                    "transaction"};
    size_t first = 0;
    if (wholeStatement && !words_.empty() && words_[0] == "begin") {
      bool transaction = words_.size() == 1;
      for (const char* w : kTransactionWords) transaction = transaction || words_[1] == w;
      if (transaction) first = 1;
    }
    for (size_t i = first; i < words_.size(); ++i) {
      const std::string& w = words_[i];
      if (w == "begin" || w == "case") {
        ++depth_;
      } else if (w == "end" && depth_ > 0) {
        --depth_;
      }
    }
    words_.clear();
  }

  std::function<void(const std::string&)> execute_;
  std::string buffer_;
  int depth_ = 0;
  State state_ = Code;
  std::string word_;
  std::vector<std::string> words_;
};

// Runs a statement whose result nobody reads; it leaves no result set open behind it.
void runStatement(Connection& connection, const std::string& sql) {
  auto result = connection.request(sql);
  if (auto rs = std::dynamic_pointer_cast<SqliteResultSet>(result)) rs->close();
}

std::string readLine(std::istream& input) {
  return Utf8Codec::readLine([&input]() -> int {
    int b = input.get();
    if (b == std::char_traits<char>::eof()) {
      if (input.bad()) throw Error("Read error");
      return -1;
    }
    return b;
  });
}

}  // namespace

void SqlScriptRunner::run(const std::shared_ptr<Connection>& connection, const std::string& source,
                          std::optional<bool> isFile, std::optional<bool> useTransaction) {
  if (!connection) throw Error("No connection to run the script on");
  bool fromFile = isFile.value_or(true);
  bool transaction = useTransaction.value_or(true);
  std::ifstream file;
  if (fromFile) {
    file.open(source, std::ios::binary);
    if (!file) throw Error("Can't open SQL script " + source);
  }
  StatementSplitter splitter([&](const std::string& sql) { runStatement(*connection, sql); });
  bool opened = false;
  try {
    if (transaction) {
      runStatement(*connection, "BEGIN TRANSACTION");
      opened = true;
    }
    if (fromFile) {
      while (file.peek() != std::char_traits<char>::eof()) splitter.feed(readLine(file));
    } else {
      const char* separator = source.find("\r\n") != std::string::npos ? "\r\n" : "\n";
      size_t step = std::char_traits<char>::length(separator);
      size_t start = 0;
      while (true) {
        size_t at = source.find(separator, start);
        splitter.feed(source.substr(start, at == std::string::npos ? at : at - start));
        if (at == std::string::npos) break;
        start = at + step;
      }
    }
    splitter.finish();
    if (opened) runStatement(*connection, "COMMIT");
  } catch (...) {
    if (opened) {
      try {
        runStatement(*connection, "ROLLBACK");
      } catch (const std::exception& e) {
        BRINDLE_TRACE("SqlScriptRunner", "Can't roll back: " + errorValue(e).toString());
      }
    }
    throw;
  }
}

}  // namespace brindle
