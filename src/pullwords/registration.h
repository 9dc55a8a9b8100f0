// Registration of the component in the component registry.
//
// The registry is a folder tree: one folder per key (path components are the
// key names), the key's values in the file "values" inside it, one
// "name=value" line each, "@" naming the default value. Its root is
// $KENSORA_COMPONENT_REGISTRY, else $XDG_CONFIG_HOME/kensora/components, else
// ~/.config/kensora/components.
#pragma once

#include <string>

#include "pullwords/pullwords_abi.h"

namespace pullwords {

std::string RegistryRoot();

// Writes the keys of the component: both programmatic identifiers, the class
// key (replaced when present) with its subkeys, the surrogate's AppID key, the
// type library and the interface. `surrogatePath` may be empty (no surrogate).
HRESULT RegisterComponent(const std::string& root, const std::string& libraryPath,
                          const std::string& surrogatePath);
// Removes those keys again (never the CLSID key itself). Missing keys are fine.
HRESULT UnregisterComponent(const std::string& root);

}  // namespace pullwords
