#pragma once
// A disk that really fills: a tmpfs of a few pages mounted on a folder of its own while the
// object lives, unmounted when it goes (also when the test fails). Mounting takes root or
// CAP_SYS_ADMIN; where it is refused, Mounted() is false and Refusal() says why, for the test
// to skip with.
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace lumo_test {

class SmallDisk {
public:
    static constexpr int64_t PageBytes = 4096;   // tmpfs hands out whole pages

    SmallDisk(const std::filesystem::path& folder, int64_t bytes) : folder_(folder)
    {
        std::error_code ec;
        // One left mounted by a run that was killed goes first: it would hide the new one.
        ::umount2(folder_.c_str(), MNT_DETACH);
        std::filesystem::remove_all(folder_, ec);
        std::filesystem::create_directories(folder_, ec);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) == 0)
            mounted_ = true;
        else
            refusal_ = "a tmpfs cannot be mounted on " + folder_.string() + " (" + std::strerror(errno) +
                       "): it takes root or CAP_SYS_ADMIN";
    }
    ~SmallDisk()
    {
        if (mounted_ && ::umount(folder_.c_str()) != 0)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Refusal() const { return refusal_; }
    const std::filesystem::path& Folder() const { return folder_; }
    // What is free on it now, in bytes.
    int64_t FreeBytes() const
    {
        struct statvfs s {};
        return ::statvfs(folder_.c_str(), &s) == 0 ? static_cast<int64_t>(s.f_bavail) * static_cast<int64_t>(s.f_frsize)
                                                   : -1;
    }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string refusal_;
};

// The pages a file of that many bytes takes.
constexpr int64_t PagesOf(int64_t bytes) { return (bytes + SmallDisk::PageBytes - 1) / SmallDisk::PageBytes; }

} // namespace lumo_test
