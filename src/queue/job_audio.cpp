#include "queue/job_audio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace vantrel::queue {

namespace fs = std::filesystem;

bool audio_file_exists(const std::string& file_path) {
    struct stat info {};
    return ::stat(file_path.c_str(), &info) == 0;
}

bool lies_inside_folder(const fs::path& folder, const fs::path& file) {
    std::error_code error;
    const fs::path root = fs::canonical(folder, error);
    if (error) return false;
    const fs::path name = file.filename();
    if (name.empty() || name == "." || name == "..") return false;
    fs::path parent = file.parent_path();
    if (parent.empty()) parent = ".";
    const fs::path resolved = fs::canonical(parent, error) / name;
    if (error) return false;
    // The folder's components must be the first components of the file's.
    auto [stop, at] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    return stop == root.end() && at != resolved.end();
}

bool delete_job_audio(const fs::path& audio_dir, const std::string& file_path) {
    if (!lies_inside_folder(audio_dir, file_path)) return false;
    return ::unlink(file_path.c_str()) == 0;
}

}  // namespace vantrel::queue
