/*
 * Checks how the backup file's name is derived from the program's path, and which defaults the
 * stored blocks supply, read directly and through the option variables after options_init.
 */
#include <gtest/gtest.h>

#include "shell/config.h"
#include "shell/options.h"

TEST(Config, BackupNameDropsTheExtension)
{
    // Only a dot in the last path component starts an extension: the one in "/opt/v1.2/velk"
    // stays, and "a.b.c" loses just ".c".
    struct {
        const char *program;
        const char *backup;
    } cases[] = {
        {"VELK.EXE", "VELK.bak"},        {"velk", "velk.bak"},
        {"/opt/v1.2/velk", "/opt/v1.2/velk.bak"}, {"c:\\tools\\velk.exe", "c:\\tools\\velk.bak"},
        {"./build/velk", "./build/velk.bak"},     {"a.b.c", "a.b.bak"},
    };
    for (auto &c : cases) {
        char out[100];
        config_backup_name(c.program, out, sizeof out);
        EXPECT_STREQ(c.backup, out) << c.program;
    }
}

TEST(Config, DefaultsComeFromTheStoredBlocks)
{
    char text[200];
    config_read_default(config_editor, text, sizeof text);
    EXPECT_STREQ("vi", text);
    config_read_default(config_lib, text, sizeof text);
    EXPECT_STREQ("/velk/libs/lib_mv.lis", text);
    // A size of 3 leaves room for two characters and the terminator.
    config_read_default(config_port, text, 3);
    EXPECT_STREQ("co", text); // always terminated
    options_init();
    EXPECT_STREQ("com2", option_port);
    EXPECT_STREQ("/velk/libs/", option_libdir);
    EXPECT_STREQ("/velk/libs/lib_mv.lis", option_lib);
}
