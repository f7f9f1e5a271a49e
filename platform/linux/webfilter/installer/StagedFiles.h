// A set of files replaced together or not at all. Each is first written
// whole beside its target ("<target>.new", read back), while what is in
// place stays untouched; `commit` then keeps each old file as "<target>.old"
// and renames the new one in; `rollback` puts the old ones back (and takes
// away those that had none); `finish` drops the kept old ones. Every name
// is noted in the install record before it is made, so a run that is ended
// half way leaves nothing that removal does not take.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvane::installer {

namespace fs = std::filesystem;
class InstallRecord;

class StagedFiles {
public:
    // How the record knows a file: as one we placed (removal deletes it while
    // unchanged), or as one that is not ours alone (removal edits it instead).
    enum class Ownership { placed, shared };

    explicit StagedFiles(InstallRecord& record) : record(record) {}
    ~StagedFiles();
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    void stage(const fs::path& target, const std::string& bytes, mode_t mode, Ownership ownership = Ownership::placed);
    void commit();
    void rollback();
    void finish();
    [[nodiscard]] bool empty() const { return files.empty(); }

private:
    struct File {
        fs::path target;
        Ownership ownership;
        bool hadOld = false;
        bool committed = false;
        nlohmann::json recordWas;
    };
    InstallRecord& record;
    std::vector<File> files;
};

}  // namespace norvane::installer
