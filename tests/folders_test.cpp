// The pictures folder F12 saves into: the environment, then the user's
// user-dirs.dirs as desktops write it, then the current folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "media/folders.h"

namespace demo::tools {
namespace {

TEST(UserDirs, ReadsTheLinesDesktopsWrite) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/u/Pictures"},
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         "/home/u/Bilder"},
        {"XDG_PICTURES_DIR=\"/data/photos\"", "/data/photos"},                      // absolute, no newline at the end
        {"  XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n", "/home/u/My \"Pics\""},  // escaped quotes
        {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/u"},                                // the home folder itself
        {"XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"\n", "/home/u/B"},  // the last one wins
        {"#XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", ""},                                 // a comment
        {"XDG_PICTURES_DIR=\"Pictures\"\n", ""},                                        // relative: not allowed
        {"XDG_PICTURES_DIR=\"$HOMEX/Pictures\"\n", ""},                                 // not $HOME
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\n", ""},                                    // unclosed quote
        {"XDG_PICTURES_DIRS=\"/x\"\nXDG_VIDEOS_DIR=\"/y\"\n", ""},                      // other keys
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(userDirsValue(c.text, "XDG_PICTURES_DIR", "/home/u"), c.want) << c.text;
    EXPECT_EQ(userDirsValue("XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "XDG_PICTURES_DIR", ""), "");  // no HOME
}

TEST(PicturesFolder, EnvironmentThenUserDirsThenCurrentFolder) {
    std::string root = DEMO_BINARY_DIR "/folders_files";
    std::string home = root + "/home", config = root + "/config";
    std::system(("rm -rf '" + root + "'").c_str());
    for (const std::string& d : {root, home, home + "/Pictures", config, root + "/shots"}) mkdir(d.c_str(), 0755);
    unsetenv("XDG_PICTURES_DIR");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EXPECT_EQ(picturesFolder(), ".");  // no user-dirs.dirs
    std::ofstream(config + "/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
    EXPECT_EQ(picturesFolder(), home + "/Pictures");
    std::ofstream(config + "/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Gone\"\n";
    EXPECT_EQ(picturesFolder(), ".");  // names a folder that is not there
    unsetenv("XDG_CONFIG_HOME");       // then ~/.config
    mkdir((home + "/.config").c_str(), 0755);
    std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
    EXPECT_EQ(picturesFolder(), home + "/Pictures");
    setenv("XDG_PICTURES_DIR", (root + "/shots").c_str(), 1);  // the environment first
    EXPECT_EQ(picturesFolder(), root + "/shots");
}

}  // namespace
}  // namespace demo::tools
