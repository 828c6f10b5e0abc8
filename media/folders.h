// Where the user keeps things: the folder screenshots go to.
#pragma once
#include <string>

namespace demo::tools {

// The user's pictures folder: on Windows its Pictures known folder; on
// Linux $XDG_PICTURES_DIR when set, else the
// XDG_PICTURES_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs (~/.config when
// XDG_CONFIG_HOME is unset), as desktops write it; "." (the current folder)
// when neither names an existing folder.
std::string picturesFolder();

// The value of `key` in the text of a user-dirs.dirs file: lines
// KEY="$HOME/path" or KEY="/absolute/path", '#' starting a comment, and
// backslash escaping the next character. "" when the key is missing or its
// value is neither form.
std::string userDirsValue(const std::string& text, const std::string& key, const std::string& home);

}  // namespace demo::tools
