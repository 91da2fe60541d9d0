/* Workbook reader: lists the sheets of a spreadsheet workbook (xlsx, xlsm, xlam,
   xlsb, xls, xla, ods) or hands one sheet's cells, as text, to a callback.
   Plain C interface; the function keeps no state between calls and never throws. */
#ifndef LORVANE_READ_BOOK_H
#define LORVANE_READ_BOOK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of read_book. */
enum {
  READ_BOOK_DONE = 0,        /* names or all cells delivered (also for an empty sheet) */
  READ_BOOK_UNREADABLE = -1, /* not a workbook of the chosen format, or the sheet cannot be read */
  READ_BOOK_LIMIT = -2,      /* the sheet exceeds 512 columns or 100,001 rows */
  READ_BOOK_STOPPED = -3     /* the callback asked to stop */
};

/* Receives one cell (or, when listing, one sheet name at row = its position,
   column 0). text is NUL-terminated UTF-8 and lives only during the call.
   Return non-zero for more, zero to stop. */
typedef int32_t (*read_book_callback)(void* context, int32_t row, int32_t column, const char* text);

/* path: the workbook's file (UTF-8); anything but a regular file is refused
   with READ_BOOK_UNREADABLE. sheet: the sheet to read, or NULL to list the sheet
   names. context is passed back unchanged to every callback call. */
int32_t read_book(const char* path, const char* sheet, void* context, read_book_callback callback);

/* Asked while a read runs, by the work done (about every 64 KiB read or
   inflated), also where no cell comes for a long time. Return non-zero to go
   on, zero to stop: the read then ends with READ_BOOK_STOPPED. */
typedef int32_t (*read_book_going)(void* context);

/* read_book that also asks `going` (with the same context) whether to go on. */
int32_t read_book_cancellable(const char* path, const char* sheet, void* context, read_book_callback callback,
                              read_book_going going);

/* read_book_cancellable on up to `threads` threads, the caller's included: with 2
   or more, an xlsx sheet is inflated on a second thread while the caller's thread
   parses it. Cells, results and every call of callback and going are as with one
   thread, on the caller's thread. */
int32_t read_book_threads(const char* path, const char* sheet, void* context, read_book_callback callback,
                          read_book_going going, int32_t threads);

#ifdef __cplusplus
}
#endif

#endif
