/*
 * zipex: ZIP extraction library.
 *
 * One call, ZIP_Decompress, extracts every member of an archive into a folder, verifies each
 * member's CRC-32, restores its DOS date and time, and reports every member and the decoding
 * progress through a callback that can stop the run. Methods: stored, shrunk, reduced (1 to 4),
 * imploded and deflated, with traditional PKWARE password encryption. Members of other methods
 * are not decoded: reported as bad data, or as skipped when their stored CRC-32 is 0.
 *
 * The library is not reentrant: one extraction at a time, on the caller's thread, and never
 * from inside the callback (such a call returns ZR_ERROR at once).
 */
#ifndef ZIPEX_H
#define ZIPEX_H

#include <stdint.h>

#if defined(_WIN32)
#define ZIPEX_CALL __stdcall
#define ZIPEX_API
#else
#define ZIPEX_CALL
#define ZIPEX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of ZIP_Decompress. 3, 4, 5, 8, 10, 15 and 16 are never returned. */
enum {
    ZR_OK = 0,            /* every member was handled without a problem (or there were none) */
    ZR_BAD_ARCHIVE = 1,   /* not an archive the library can walk (also: data descriptors, ZIP64,
                             bytes in front of the first local header) */
    ZR_NO_MEMORY = 2,     /* memory ran out */
    ZR_BAD_DATA = 6,      /* the last member with a problem had bad data; its output was deleted */
    ZR_OPEN_FAILED = 7,   /* the archive could not be opened (also: null or too long a path) */
    ZR_ERROR = 9,         /* other failure: a nested call, a destination too long, a failed delete */
    ZR_DIR_FAILED = 11,   /* a destination folder could not be created */
    ZR_READ_FAILED = 12,  /* the archive ended early or could not be read */
    ZR_WRITE_FAILED = 13, /* an output file could not be written */
    ZR_SEEK_FAILED = 14,  /* the archive could not be positioned */
    ZR_ABORTED = 17,      /* the callback stopped the extraction */
    ZR_BAD_PASSWORD = 18, /* the last member with a problem did not accept the password */
    ZR_SKIPPED = 19       /* the last member with a problem was not extracted */
};

/*
 * Member events, delivered as value1 of the callback with value2 = -1. Any other call is a
 * progress report: value1 is the number of bytes of the current member still to be produced
 * (0 when its data are done) and value2 the member's uncompressed size, both unsigned 32-bit
 * counts (members of 2 GB and more have counts that look negative as int32_t). Progress values
 * never reach the four values of the events (0xFFFFFFFC to 0xFFFFFFFF).
 *
 * Per member the callback sees, in order:
 *   file extracted:       progress values ..., 0, ZN_MEMBER_DONE
 *   file with bad data:   progress values ..., 0, ZN_BAD_DATA   (output deleted; an existing
 *                         file of its name is kept as it was)
 *   entry naming no local header of its own (one inside another member's data, one another
 *                         entry named already, or none): ZN_BAD_DATA, nothing read
 *   unsupported method:   ZN_SKIPPED when its stored CRC-32 is 0, else ZN_BAD_DATA
 *   folder:               0, ZN_MEMBER_DONE   (also a name ending in a slash, whatever its
 *                         attributes)
 *   wrong password:       ZN_BAD_PASSWORD   (nothing written)
 *   not extracted:        ZN_SKIPPED (hidden member, volume label, unsafe name, name over
 *                         280 bytes, a link or special file on the output path below the
 *                         destination, the archive itself as output, output file not
 *                         creatable, password too long)
 *   failure that stops the run (memory, read, write, seek): progress values ..., 0,
 *                         ZN_MEMBER_DONE, and no further member.
 */
enum {
    ZN_MEMBER_DONE = -1,
    ZN_BAD_DATA = -2,
    ZN_BAD_PASSWORD = -3,
    ZN_SKIPPED = -4
};

/* Bit 0 of the options argument: recreate the members' folders below the destination.
   Without it every file is written directly into the destination. Other bits are ignored. */
#define ZIPEX_KEEP_FOLDERS 1u

/*
 * The host's callback. kind is always 1; password is the very pointer the host passed to
 * ZIP_Decompress. Returning 0xFFFF stops the extraction (result ZR_ABORTED); any other value
 * lets it go on.
 */
typedef uint16_t (ZIPEX_CALL *ZipNotifyProc)(int32_t kind, int32_t value1, int32_t value2,
                                             const char *password);

/*
 * Extracts every member of the archive at archivePath (at most 280 bytes) into destination
 * (null: the current folder). notify may be null. password may be null (the empty password);
 * at most 21 characters, or encrypted members are skipped. Returns a ZR_ code.
 */
ZIPEX_API uint16_t ZIPEX_CALL ZIP_Decompress(const char *archivePath, const char *destination,
                                            ZipNotifyProc notify, const char *password,
                                            uint32_t options);

/* Always 0x410. */
ZIPEX_API uint32_t ZIPEX_CALL ZipGetVersion(void);
/* Always 0. */
ZIPEX_API uint8_t ZIPEX_CALL ZipRegister(void);
/* Does nothing. */
ZIPEX_API void ZIPEX_CALL ZipUnRegister(void);

#ifdef __cplusplus
}
#endif

#endif
