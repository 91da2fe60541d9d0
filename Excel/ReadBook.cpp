#include "ReadBook.h"

extern "C" int32_t read_book(const char* path, const char* sheet, void* context, read_book_callback callback) {
  (void)path;
  (void)sheet;
  (void)context;
  (void)callback;
  return READ_BOOK_UNREADABLE;
}
