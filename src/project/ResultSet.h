#pragma once

#include <cstdint>

#include "core/Object.h"

namespace brindle {

// The rows of one statement as its users see them: records with one field per column, handed
// out front to back.
class ResultSet : public Object {
  BRINDLE_OBJECT
 public:
  virtual int64_t nfields() = 0;
  virtual int64_t length() = 0;
  virtual bool hasNext() = 0;
  // The next row, or null when there are no more.
  virtual Value next() = 0;
  virtual ArrayPtr results() = 0;
  // Column `n` of the current row: as a string (null stays null), an integer, a float.
  virtual Value getResult(int64_t n) = 0;
  virtual int64_t getIntResult(int64_t n) = 0;
  virtual double getFloatResult(int64_t n) = 0;
};

}  // namespace brindle
