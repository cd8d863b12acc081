// file-locker PATH [MS]: another program that locks a file, as a virus
// scanner, a backup or indexing service or an editor does for a moment. It
// opens the existing file PATH, prints "locked", keeps it open for MS
// milliseconds (without MS: until its standard input closes), closes it and
// prints "released". On Windows it lets only readers open the file beside it:
// meanwhile no one can write, replace or delete it. Elsewhere an open file
// stands in no writer's way; it is locked all the same, with flock (which
// keeps others from taking the file's own lock, as a run lock's).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: file-locker PATH [MS]\n");
        return 2;
    }
#ifdef _WIN32
    // The path comes in the ANSI code page's bytes; ask for the wide form.
    const int n = MultiByteToWideChar(CP_ACP, 0, argv[1], -1, nullptr, 0);
    std::wstring path(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, argv[1], -1, path.data(), n);
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
#else
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        std::perror(argv[1]);
        return 1;
    }
#endif
    std::printf("locked\n");
    std::fflush(stdout);
    if (argc == 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    } else {
        while (std::fgetc(stdin) != EOF) {}
    }
#ifdef _WIN32
    CloseHandle(h);
#else
    ::close(fd);
#endif
    std::printf("released\n");
    std::fflush(stdout);
    return 0;
}
