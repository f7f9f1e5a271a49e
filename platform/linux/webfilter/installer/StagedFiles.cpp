#include "platform/linux/webfilter/installer/StagedFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/webfilter/installer/Failure.h"
#include "platform/linux/webfilter/installer/InstallRecord.h"
#include "platform/linux/webfilter/installer/RootFiles.h"

namespace norvane::installer {

namespace {

fs::path withSuffix(const fs::path& target, const char* suffix) { return target.string() + suffix; }

}  // namespace

StagedFiles::~StagedFiles() {
    for (const auto& file : files)
        if (!file.committed) unlink(withSuffix(file.target, ".new").c_str());
}

void StagedFiles::stage(const fs::path& target, const std::string& bytes, mode_t mode, Ownership ownership) {
    const fs::path staged = withSuffix(target, ".new");
    record.made(staged);
    files.push_back({target, ownership, false, false, nlohmann::json()});
    writeVerified(staged, bytes, mode);
}

void StagedFiles::commit() {
    for (auto& file : files) {
        const fs::path staged = withSuffix(file.target, ".new");
        const fs::path old = withSuffix(file.target, ".old");
        struct stat s {};
        file.hadOld = lstat(file.target.c_str(), &s) == 0;
        if (file.hadOld) {
            record.made(old);
            unlink(old.c_str());
            if (link(file.target.c_str(), old.c_str()) != 0) failSystem(old);
        }
        struct stat placed {};
        if (lstat(staged.c_str(), &placed) != 0) failSystem(staged);
        file.recordWas = record.placedNote(file.target);
        if (rename(staged.c_str(), file.target.c_str()) != 0) failSystem(file.target);
        file.committed = true;
        if (file.ownership == Ownership::placed) record.placed(file.target, placed);
    }
}

void StagedFiles::rollback() {
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        if (!it->committed) continue;
        const fs::path old = withSuffix(it->target, ".old");
        if (it->hadOld) {
            if (rename(old.c_str(), it->target.c_str()) != 0) leave(it->target, "the file from before could not be put back");
        } else {
            unlink(it->target.c_str());
        }
        it->committed = false;
        if (it->ownership == Ownership::placed) record.restorePlaced(it->target, it->recordWas);
    }
}

void StagedFiles::finish() {
    for (const auto& file : files)
        if (file.committed && file.hadOld) unlink(withSuffix(file.target, ".old").c_str());
    files.clear();
}

}  // namespace norvane::installer
