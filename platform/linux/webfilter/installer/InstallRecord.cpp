#include "platform/linux/webfilter/installer/InstallRecord.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/linux/webfilter/installer/Failure.h"
#include "platform/linux/webfilter/installer/RootFiles.h"

namespace norvane::installer {

namespace {

Json identityOf(const struct stat& s) {
    return {{"device", s.st_dev}, {"inode", s.st_ino}, {"size", s.st_size},
            {"modified", s.st_mtim.tv_sec * 1000000000LL + s.st_mtim.tv_nsec}};
}

}  // namespace

InstallRecord::InstallRecord(fs::path path) : file(std::move(path)) {
    struct stat s {};
    if (lstat(file.c_str(), &s) != 0 || !S_ISREG(s.st_mode) || s.st_uid != 0 || writableByOthers(s)) return;
    std::ifstream in(file);
    const Json read = Json::parse(in, nullptr, false);
    if (read.is_object()) note = read;
}

void InstallRecord::placed(const fs::path& placedFile, const struct stat& identity) {
    note["files"][placedFile.string()] = identityOf(identity);
    save();
}

Json InstallRecord::placedNote(const fs::path& placedFile) const {
    const Json& files = (*this)["files"];
    return files.is_object() && files.contains(placedFile.string()) ? files[placedFile.string()] : Json();
}

void InstallRecord::restorePlaced(const fs::path& placedFile, const Json& was) {
    if (was.is_null()) {
        if (note.contains("files") && note["files"].is_object()) note["files"].erase(placedFile.string());
    } else {
        note["files"][placedFile.string()] = was;
    }
    save();
}

void InstallRecord::unit(const fs::path& unitFile) {
    note["unit"] = unitFile.string();
    save();
}

Json InstallRecord::merged(const fs::path& mergedFile) const {
    const Json& all = (*this)["merged"];
    return all.is_object() && all.contains(mergedFile.string()) ? all[mergedFile.string()] : Json();
}

void InstallRecord::setMerged(const fs::path& mergedFile, const Json& mergeNote) {
    if (!note["merged"].is_object()) note["merged"] = Json::object();
    if (mergeNote.is_null()) note["merged"].erase(mergedFile.string());
    else note["merged"][mergedFile.string()] = mergeNote;
    save();
}

const Json& InstallRecord::operator[](const char* key) const {
    static const Json none;
    return note.contains(key) ? note[key] : none;
}

bool InstallRecord::unchanged(const std::string& placedFile) const {
    struct stat s {};
    const Json was = placedNote(placedFile);
    if (!was.is_object() || lstat(placedFile.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return false;
    return was == identityOf(s);
}

void InstallRecord::forget() {
    unlink(file.c_str());
    unlink((file.string() + ".new").c_str());
}

void InstallRecord::add(const char* key, const fs::path& entry) {
    Json& list = note[key];
    if (!list.is_array()) list = Json::array();
    if (std::find(list.begin(), list.end(), Json(entry.string())) == list.end()) list.push_back(entry.string());
    save();
}

// Written like the files it names: whole, by a rename.
void InstallRecord::save() {
    const fs::path temporary = file.string() + ".new";
    writeVerified(temporary, note.dump(2) + "\n", 0644);
    if (rename(temporary.c_str(), file.c_str()) != 0) failSystem(file);
}

}  // namespace norvane::installer
