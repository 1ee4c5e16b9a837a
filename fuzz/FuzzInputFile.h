// What the file reader fuzz targets share: the input written to a file of a given name in a
// directory of the process's own, as the library reads its files from disk.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "fuzz/FuzzRoundTrip.h"

namespace qzsso_fuzz {

// One directory per process under the temporary folder; removed with its files at exit.
class InputDirectory {
 public:
  InputDirectory() {
    const char* temporary = getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/qzsso-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a directory for the inputs:", pattern);
    mPath = pattern;
  }
  ~InputDirectory() {
    for (const std::string& file : mFiles) unlink(file.c_str());
    for (auto directory = mDirectories.rbegin(); directory != mDirectories.rend(); ++directory) {
      rmdir(directory->c_str());
    }
    rmdir(mPath.c_str());
  }
  InputDirectory(const InputDirectory&) = delete;
  InputDirectory& operator=(const InputDirectory&) = delete;

  const std::string& Path() const { return mPath; }

  // Writes the bytes to a file at relative, making its directories, and returns the file's path.
  std::string Write(const std::string& relative, const std::string& bytes) {
    for (std::string::size_type slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
      const std::string directory = mPath + "/" + relative.substr(0, slash);
      if (mDirectories.insert(directory).second && mkdir(directory.c_str(), 0700) != 0) Fail("cannot make", directory);
    }
    const std::string path = mPath + "/" + relative;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) Fail("cannot write", path);
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) Fail("cannot write", path);
    mFiles.insert(path);
    return path;
  }

 private:
  std::string mPath;
  std::set<std::string> mFiles;
  std::set<std::string> mDirectories;
};

}  // namespace qzsso_fuzz
