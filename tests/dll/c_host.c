/*
 * A host written in C, as the DLL's users write them: it loads zipex.dll with LoadLibraryA,
 * finds the decorated exports with GetProcAddress and extracts a small archive (a folder, a
 * stored file and a deflated one) through a __stdcall callback. It checks the result, the files,
 * their time stamps and the exact callback values, and exits 0 when everything holds.
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "api/zipex.h"

typedef uint16_t(__stdcall *DecompressProc)(const char *, const char *, ZipNotifyProc,
                                            const char *, uint32_t);
typedef uint32_t(__stdcall *VersionProc)(void);

static int failures = 0;

static void check(int condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "c_host: FAILED: %s\n", what);
        ++failures;
    }
}

/* ---- a three-member archive, written field by field ---- */

static unsigned char archive[1024];
static size_t used = 0;

static void put16(unsigned v) { archive[used++] = (unsigned char)v; archive[used++] = (unsigned char)(v >> 8); }
static void put32(unsigned long v) { put16((unsigned)(v & 0xFFFF)); put16((unsigned)(v >> 16)); }
static void putBytes(const void *s, size_t n) { memcpy(archive + used, s, n); used += n; }

static unsigned long crc32Of(const void *data, size_t n)
{
    const unsigned char *bytes = (const unsigned char *)data;
    unsigned long crc = 0xFFFFFFFFul;
    for (size_t i = 0; i < n; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320ul & (0ul - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFFul;
}

enum { DOS_TIME = (10 << 11) | (20 << 5) | 15, DOS_DATE = ((2003 - 1980) << 9) | (4 << 5) | 5 };
enum { METHOD_STORED = 0, METHOD_DEFLATED = 8 };

/*
 * The deflated member's text and its raw deflate stream, one final block with the fixed codes
 * (BFINAL 1, BTYPE 01): the 17 literals "C host: deflate, ", a match of length 16 at distance 9
 * (length symbol 267 with extra bit 1, distance code 6 with extra bits 00) that repeats
 * "deflate, " over itself, the literals "!\r\n" and the end-of-block symbol 256. Checked with
 *   python3 -c "import zlib; d = zlib.decompress(bytes.fromhex(
 *     '7356c8c82f2eb15248494dcb492c49d551406728f2720100'), -15); print(d, hex(zlib.crc32(d)))"
 * which prints b'C host: deflate, deflate, deflate!\r\n' 0xec3f892f.
 */
static const char helloText[] = "Hello from a C host.\r\n";
static const char deflatedText[] = "C host: deflate, deflate, deflate!\r\n";
static const unsigned char deflatedStream[24] = {
    0x73, 0x56, 0xC8, 0xC8, 0x2F, 0x2E, 0xB1, 0x52, 0x48, 0x49, 0x4D, 0xCB,
    0x49, 0x2C, 0x49, 0xD5, 0x51, 0x40, 0x67, 0x28, 0xF2, 0x72, 0x01, 0x00};
static const unsigned long deflatedCrc = 0xEC3F892Ful;

struct Member {
    const char *name;
    const char *text;            /* the plain content */
    const unsigned char *packed; /* the data as written: the text itself when stored */
    size_t packedSize;
    unsigned method;
    unsigned long attributes;
    unsigned long offset;
};

static struct Member members[3] = {
    {"docs/", "", (const unsigned char *)"", 0, METHOD_STORED, 0x10, 0},
    {"docs/hello.txt", helloText, (const unsigned char *)helloText, sizeof helloText - 1, METHOD_STORED, 0x20, 0},
    {"docs/deflated.txt", deflatedText, deflatedStream, sizeof deflatedStream, METHOD_DEFLATED, 0x20, 0},
};

static void header(unsigned long signature, const struct Member *m, int central)
{
    size_t n = strlen(m->text);
    put32(signature);
    if (central) put16(20);                   /* version made by: MS-DOS */
    put16(m->method == METHOD_DEFLATED ? 20 : 10); /* version needed */
    put16(0); put16(m->method);               /* flags, method */
    put16(DOS_TIME); put16(DOS_DATE);
    put32(crc32Of(m->text, n)); put32((unsigned long)m->packedSize); put32((unsigned long)n);
    put16((unsigned)strlen(m->name)); put16(0); /* name and extra lengths */
    if (central) {
        put16(0); put16(0); put16(0);         /* comment, disk, internal attributes */
        put32(m->attributes); put32(m->offset);
    }
    putBytes(m->name, strlen(m->name));
}

static size_t buildArchive(void)
{
    for (int i = 0; i < 3; ++i) {
        members[i].offset = (unsigned long)used;
        header(0x04034b50ul, &members[i], 0);
        putBytes(members[i].packed, members[i].packedSize);
    }
    size_t central = used;
    for (int i = 0; i < 3; ++i) header(0x02014b50ul, &members[i], 1);
    size_t centralSize = used - central;
    put32(0x06054b50ul); put16(0); put16(0); put16(3); put16(3);
    put32((unsigned long)centralSize); put32((unsigned long)central); put16(0);
    return used;
}

/* The whole of an extracted file, opened for reading; the handle stays open for its time
   stamp. Returns the number of bytes read, or -1 when the file is missing. */
static long readOutput(const char *path, char *content, DWORD capacity, HANDLE *opened)
{
    DWORD got = 0;
    *opened = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (*opened == INVALID_HANDLE_VALUE) return -1;
    if (!ReadFile(*opened, content, capacity, &got, NULL)) return -1;
    return (long)got;
}

/* ---- the callback ---- */

static int32_t seen[16][2];
static int calls = 0;
static const char *passwordSeen = "unset";

static uint16_t __stdcall onNotify(int32_t kind, int32_t value1, int32_t value2, const char *password)
{
    if (kind == 1 && calls < 16) {
        seen[calls][0] = value1;
        seen[calls][1] = value2;
        ++calls;
    }
    passwordSeen = password;
    return 0;
}

int main(void)
{
    char folder[MAX_PATH], archivePath[MAX_PATH], out[MAX_PATH], file[MAX_PATH];
    DWORD length = GetTempPathA(MAX_PATH, folder);
    check(length > 0 && length < MAX_PATH - 40, "GetTempPathA");
    sprintf(archivePath, "%szipex-c-host-%lu.zip", folder, GetCurrentProcessId());
    sprintf(out, "%szipex-c-host-%lu", folder, GetCurrentProcessId());
    CreateDirectoryA(out, NULL);

    size_t size = buildArchive();
    HANDLE h = CreateFileA(archivePath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD written = 0;
    check(h != INVALID_HANDLE_VALUE && WriteFile(h, archive, (DWORD)size, &written, NULL) && written == size,
          "writing the archive");
    CloseHandle(h);

    HMODULE dll = LoadLibraryA("zipex.dll");
    check(dll != NULL, "LoadLibraryA(zipex.dll)");
    if (dll == NULL) return 1;
    DecompressProc decompress = (DecompressProc)(void (*)(void))GetProcAddress(dll, "_ZIP_Decompress@20");
    VersionProc version = (VersionProc)(void (*)(void))GetProcAddress(dll, "_ZipGetVersion@0");
    check(decompress != NULL && version != NULL, "GetProcAddress of the decorated names");
    check(GetProcAddress(dll, "ZIP_Decompress") == NULL, "no undecorated export");
    if (decompress == NULL || version == NULL) return 1;
    check(version() == 0x410, "ZipGetVersion is 0x410");

    static const char password[] = "not needed";
    uint16_t result = decompress(archivePath, out, onNotify, password, ZIPEX_KEEP_FOLDERS);
    check(result == ZR_OK, "result ZR_OK");
    check(passwordSeen == password, "the callback gets the host's own password pointer");

    /* folder: 0 then done; each file: 0 with its size, then done */
    static const int32_t expected[6][2] = {{0, 0}, {-1, -1}, {0, 22}, {-1, -1}, {0, 36}, {-1, -1}};
    check(calls == 6, "six callback calls");
    for (int i = 0; i < 6 && i < calls; ++i)
        check(seen[i][0] == expected[i][0] && seen[i][1] == expected[i][1], "callback values");

    char content[64] = {0};
    char hello[MAX_PATH], deflated[MAX_PATH];
    sprintf(hello, "%s\\docs\\hello.txt", out);
    long got = readOutput(hello, content, sizeof content - 1, &h);
    check(got >= 0, "docs\\hello.txt exists");
    check(got == 22 && memcmp(content, helloText, 22) == 0, "file content");
    FILETIME written_, local;
    SYSTEMTIME when;
    check(GetFileTime(h, NULL, NULL, &written_) && FileTimeToLocalFileTime(&written_, &local) &&
              FileTimeToSystemTime(&local, &when),
          "GetFileTime");
    check(when.wYear == 2003 && when.wMonth == 4 && when.wDay == 5 && when.wHour == 10 &&
              when.wMinute == 20 && when.wSecond == 30,
          "the member's DOS date and time as local time");
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);

    /* The inflated bytes, and their CRC-32 against the value Python's zlib gives. */
    sprintf(deflated, "%s\\docs\\deflated.txt", out);
    got = readOutput(deflated, content, sizeof content - 1, &h);
    check(got >= 0, "docs\\deflated.txt exists");
    check(got == 36 && memcmp(content, deflatedText, 36) == 0, "inflated content");
    check(got >= 0 && crc32Of(content, (size_t)got) == deflatedCrc, "CRC-32 of the inflated content");
    check(crc32Of(deflatedText, strlen(deflatedText)) == deflatedCrc, "CRC-32 in the headers");
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);

    DeleteFileA(hello);
    DeleteFileA(deflated);
    sprintf(file, "%s\\docs", out);
    RemoveDirectoryA(file);
    RemoveDirectoryA(out);
    DeleteFileA(archivePath);
    FreeLibrary(dll);
    if (failures == 0) printf("c_host: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
