/*
 * Zeroes memory with explicit_bzero, a call the compiler does not drop even when the buffer is
 * never read again.
 */
#include <string.h>

#include "platform/winapi.h"

namespace plat {

void SecureZero(void* p, size_t size) { explicit_bzero(p, size); }

}  // namespace plat
