/*
 * A host written in C, as the DLL's users write them: it loads zipex.dll with LoadLibraryA,
 * finds the decorated exports with GetProcAddress and extracts a small archive through a
 * __stdcall callback. It checks the result, the files, their time stamps and the exact
 * callback values, and exits 0 when everything holds.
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

/* ---- a two-member stored archive, written field by field ---- */

static unsigned char archive[512];
static size_t used = 0;

static void put16(unsigned v) { archive[used++] = (unsigned char)v; archive[used++] = (unsigned char)(v >> 8); }
static void put32(unsigned long v) { put16((unsigned)(v & 0xFFFF)); put16((unsigned)(v >> 16)); }
static void putBytes(const char *s, size_t n) { memcpy(archive + used, s, n); used += n; }

static unsigned long crc32Of(const char *data, size_t n)
{
    unsigned long crc = 0xFFFFFFFFul;
    for (size_t i = 0; i < n; ++i) {
        crc ^= (unsigned char)data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320ul & (0ul - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFFul;
}

enum { DOS_TIME = (10 << 11) | (20 << 5) | 15, DOS_DATE = ((2003 - 1980) << 9) | (4 << 5) | 5 };

static void header(unsigned long signature, const char *name, const char *data,
                   unsigned long attributes, unsigned long offset, int central)
{
    size_t n = strlen(data);
    put32(signature);
    if (central) put16(20);                   /* version made by: MS-DOS */
    put16(10); put16(0); put16(0);            /* version needed, flags, method stored */
    put16(DOS_TIME); put16(DOS_DATE);
    put32(crc32Of(data, n)); put32((unsigned long)n); put32((unsigned long)n);
    put16((unsigned)strlen(name)); put16(0);  /* name and extra lengths */
    if (central) {
        put16(0); put16(0); put16(0);         /* comment, disk, internal attributes */
        put32(attributes); put32(offset);
    }
    putBytes(name, strlen(name));
}

static size_t buildArchive(void)
{
    static const char *names[2] = {"docs/", "docs/hello.txt"};
    static const char *datas[2] = {"", "Hello from a C host.\r\n"};
    static const unsigned long attributes[2] = {0x10, 0x20};
    unsigned long offsets[2];
    for (int i = 0; i < 2; ++i) {
        offsets[i] = (unsigned long)used;
        header(0x04034b50ul, names[i], datas[i], 0, 0, 0);
        putBytes(datas[i], strlen(datas[i]));
    }
    size_t central = used;
    for (int i = 0; i < 2; ++i) header(0x02014b50ul, names[i], datas[i], attributes[i], offsets[i], 1);
    size_t centralSize = used - central;
    put32(0x06054b50ul); put16(0); put16(0); put16(2); put16(2);
    put32((unsigned long)centralSize); put32((unsigned long)central); put16(0);
    return used;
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

    /* folder: 0 then done; file: 0 (size 22) then done */
    static const int32_t expected[4][2] = {{0, 0}, {-1, -1}, {0, 22}, {-1, -1}};
    check(calls == 4, "four callback calls");
    for (int i = 0; i < 4 && i < calls; ++i)
        check(seen[i][0] == expected[i][0] && seen[i][1] == expected[i][1], "callback values");

    sprintf(file, "%s\\docs\\hello.txt", out);
    h = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    check(h != INVALID_HANDLE_VALUE, "docs\\hello.txt exists");
    char content[64] = {0};
    DWORD got = 0;
    ReadFile(h, content, sizeof content - 1, &got, NULL);
    check(strcmp(content, "Hello from a C host.\r\n") == 0, "file content");
    FILETIME written_, local;
    SYSTEMTIME when;
    check(GetFileTime(h, NULL, NULL, &written_) && FileTimeToLocalFileTime(&written_, &local) &&
              FileTimeToSystemTime(&local, &when),
          "GetFileTime");
    check(when.wYear == 2003 && when.wMonth == 4 && when.wDay == 5 && when.wHour == 10 &&
              when.wMinute == 20 && when.wSecond == 30,
          "the member's DOS date and time as local time");
    CloseHandle(h);

    DeleteFileA(file);
    sprintf(file, "%s\\docs", out);
    RemoveDirectoryA(file);
    RemoveDirectoryA(out);
    DeleteFileA(archivePath);
    FreeLibrary(dll);
    if (failures == 0) printf("c_host: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
