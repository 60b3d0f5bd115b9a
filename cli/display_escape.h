// Display escaping: texts as the tool prints them. A name from an archive may hold any byte,
// and control characters would reach the terminal as commands (an ESC starts an escape
// sequence). The archive's path and the command line's patterns are escaped alike.
#ifndef ZIPEX_CLI_DISPLAY_ESCAPE_H
#define ZIPEX_CLI_DISPLAY_ESCAPE_H

#include <string>

// The text with every control character shown escaped: C0 controls and DEL in caret
// notation (^[ for ESC, ^M for CR, ^? for DEL), the 8-bit controls 0x80 to 0x9F, a byte of
// its own or as the UTF-8 character U+0080 to U+009F, as \x9b. Everything else is kept.
std::string EscapeControls(const std::string& text);

// A member's name from the engine (backslashes as separators) with slashes, as written to
// disk, and escaped for printing; "?" for none.
std::string ShownMemberName(const char* name);

// The member's name as written to disk below the destination: the engine's backslashes back
// to slashes, and its stand-in for a backslash of the name (PathNameBackslash()) a backslash.
std::string StoredName(const char* name);

#endif
