// Machine identity.
#pragma once

#include <string>

// The machine id: the MAC text "%02X-%02X-%02X-%02X-%02X-%02X" of a network
// adapter, an empty text, or the adapter enumeration's status text.
std::string GetMachineMac();
