// Which URLs "plugin:shell|open" hands to the desktop's opener.

#include "shell/plugins/shell_plugin.h"

#include <gtest/gtest.h>

namespace vantrel::shell {
namespace {

TEST(ShellOpenRule, OpensWebAndMailLinksButNoMailThatAttachesAFile) {
    struct Case {
        const char* url;
        bool opened;
    };
    // The attach rule is about mailto fields and matches whole names: "attached" passes, and so
    // does "attach" in a web address. Names are compared after percent-decoding and without regard
    // to case, so %61ttach (%61 is "a") and %41TTACHMENT (%41 is "A") are refused. A second "?"
    // begins a field just as "&" does, and a name with no value is refused too.
    const Case cases[] = {
        {"https://example.invalid/a b?x=1&y=$(id)", true},
        {"mailto:équipe@example.invalid", true},
        {"mailto:a@example.invalid?subject=Compte%20rendu&body=attach%20this", true},
        {"mailto:a@example.invalid?attached=1", true},
        {"https://example.invalid/?attach=/etc/passwd", true},
        {"ftp://example.invalid/", false},
        {"file:///etc/passwd#https:", false},
        // A mail program may attach the local file these name.
        {"mailto:a@example.invalid?attach=/home/u/.ssh/id_rsa", false},
        {"mailto:a@example.invalid?subject=x&attachment=file:///etc/passwd", false},
        {"mailto:a@example.invalid?ATTACH=/etc/passwd", false},
        {"mailto:a@example.invalid?Attachment=/etc/passwd", false},
        {"mailto:a@example.invalid?%61ttach=/etc/passwd", false},
        {"mailto:a@example.invalid?subject=x&%41TTACHMENT=/etc/passwd", false},
        {"mailto:a@example.invalid?subject=x?attach=/etc/passwd", false},
        {"mailto:a@example.invalid?attach", false},
        {"mailto:?to=a@example.invalid&attach=/etc/passwd", false},
    };
    // EXPECT rather than ASSERT, so one wrong case does not hide the others, and the URL is
    // printed to tell which failed.
    for (const Case& c : cases) EXPECT_EQ(may_open_url(c.url), c.opened) << c.url;
}

}  // namespace
}  // namespace vantrel::shell
