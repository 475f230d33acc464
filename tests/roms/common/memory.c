// The four memory routines the compiler may call on its own (struct copies and
// initialisations), kept byte-wise and small.
#include <stddef.h>

void *memcpy(void *dst, const void *src, size_t count) {
  unsigned char *d = dst;
  const unsigned char *s = src;
  while (count--) *d++ = *s++;
  return dst;
}

void *memmove(void *dst, const void *src, size_t count) {
  unsigned char *d = dst;
  const unsigned char *s = src;
  if (d < s) {
    while (count--) *d++ = *s++;
  } else {
    while (count--) d[count] = s[count];
  }
  return dst;
}

void *memset(void *dst, int value, size_t count) {
  unsigned char *d = dst;
  while (count--) *d++ = (unsigned char)value;
  return dst;
}

int memcmp(const void *a, const void *b, size_t count) {
  const unsigned char *x = a;
  const unsigned char *y = b;
  for (; count; --count, ++x, ++y) {
    if (*x != *y) return *x - *y;
  }
  return 0;
}
