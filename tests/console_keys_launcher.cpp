// Test helper for Windows: switches the console's line input off, as a parent
// program may, runs the command given and returns its exit status; 99 when
// the command changed the console's input mode.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

int main()
{
    // The command line less this program's own name, which comes first.
    const wchar_t* command = GetCommandLineW();
    const bool quoted = *command == L'"';
    for (++command; *command != L'\0' && (quoted ? *command != L'"' : *command != L' '); ++command) { }
    if (quoted && *command == L'"') {
        ++command;
    }
    while (*command == L' ') {
        ++command;
    }
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD original = 0;
    if (GetConsoleMode(input, &original) == 0) {
        return 98;
    }
    const DWORD keys = original & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
    SetConsoleMode(input, keys);
    wchar_t line[1024] = {};
    lstrcpynW(line, command, 1024);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) == 0) {
        return 97;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    DWORD after = 0;
    GetConsoleMode(input, &after);
    SetConsoleMode(input, original);
    return after == keys ? static_cast<int>(status) : 99;
}
