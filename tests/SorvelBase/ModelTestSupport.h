// Helpers shared by the model tests: golden fixtures and key-sorted JSON comparison.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"

namespace sorvel::modeltest {

inline nlohmann::json modelFixture(const std::string& name)
{
    std::ifstream in(std::string(SORVEL_FIXTURES_DIR) + "/model/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

// nlohmann's object type keeps its keys sorted, so equal dumps mean equal documents after key sorting.
inline std::string canonical(const nlohmann::json& j) { return j.dump(); }

} // namespace sorvel::modeltest
