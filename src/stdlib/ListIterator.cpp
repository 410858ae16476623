/*
 * Makes the iterator's two methods callable from scripts by name; the class description is built
 * on the first request and shared by later ones.
 */
#include "stdlib/ListIterator.h"

#include "core/ClassBuilder.h"

namespace brindle::sys {

const ClassInfo& ListIterator::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<ListIterator>("brindle.sys.ListIterator")
                                    .method("hasNext", &ListIterator::hasNext)
                                    .method("next", &ListIterator::next)
                                    .build();
  return info;
}

}  // namespace brindle::sys
