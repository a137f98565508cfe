#pragma once
// The connection file reader's parser, for the store factory and the tests.
#include <string>

#include "platform/model/cloud/CloudStoreCore.h"

namespace cloud {
// Reads and checks a connection file (UTF-8 path). On failure *error says why without quoting any
// secret.
PLATFORM_API HRESULT ReadConnectionFile(const std::string& path, Connection* out, std::string* error);
}  // namespace cloud
