#pragma once
#include <map>
#include <string>
#include <vector>
#include "platform/ApplicationFolders.h"

namespace norvane {

// Folders of applications the test fills; a folder not in `contents` reads as empty.
class FakeApplicationFolders final : public ApplicationFolders {
public:
    [[nodiscard]] std::vector<std::string> folders() const override {
        ++scans;
        return order;
    }
    [[nodiscard]] std::vector<ApplicationEntry> entries(const std::string& folder) const override {
        const auto it = contents.find(folder);
        return it == contents.end() ? std::vector<ApplicationEntry>{} : it->second;
    }

    std::vector<std::string> order;
    std::map<std::string, std::vector<ApplicationEntry>> contents;
    mutable int scans = 0;
};

}  // namespace norvane
