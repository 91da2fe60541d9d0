// What the strict JSON reader says of a document.
#pragma once
#include <string>

#include "Base/Json.hpp"

namespace lorvane::test {

// The problem of reading `document` with `read`, with its place, or "" when it read.
template <class Read>
std::string jsonProblem(const std::string& document, Read read) {
    try {
        json::Reader reader;
        read(reader.parse(document));
    } catch (const json::Error& error) {
        return error.what();
    }
    return "";
}

}  // namespace lorvane::test
