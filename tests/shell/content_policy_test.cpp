// The page policy admits exactly the page's own inline scripts by hash: the
// scanner must find every inline script element and no other text.
#include <gtest/gtest.h>

#include "shell/common/content_policy.h"

namespace qwl::shell {
namespace {

TEST(ContentPolicy, FindsInlineScriptsOnly) {
    struct Case {
        const char* html;
        std::vector<std::string> scripts;
    } cases[] = {
        {"<script>a()</script>", {"a()"}},
        {"<SCRIPT type=\"module\">b()</Script >", {"b()"}},
        {"<script src=\"/x.js\"></script>", {}},                       // loaded from the origin, not inline
        {"<script defer\nsrc='/x.js'></script>", {}},
        {"<script data-note=\"src\">c()</script>", {"c()"}},            // "src" as a value is no attribute
        {"<script data-src=\"/x.js\">d()</script>", {"d()"}},
        {"<scripts>no</scripts><script-x>no</script-x>", {}},
        {"<script></script><script>\n e() \n</script>", {"", "\n e() \n"}},
        {"<script>unterminated", {}},
        {"<p>no script here</p>", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(inline_scripts(c.html), c.scripts) << c.html;
}

TEST(ContentPolicy, HashesAndSources) {
    // SHA-256 of the empty text, as browsers compute it for an empty script.
    EXPECT_EQ(csp_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    std::string policy = content_security_policy("<script>x()</script><script src=/a.js></script>", {"qwl-image:"});
    EXPECT_NE(policy.find("script-src 'self' " + csp_hash_source("x()") + ";"), std::string::npos) << policy;
    EXPECT_NE(policy.find("img-src 'self' data: blob: qwl-image:;"), std::string::npos);
    EXPECT_NE(policy.find("object-src 'none'"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
    EXPECT_EQ(policy.find("script-src 'self' 'unsafe-inline'"), std::string::npos);
}

}  // namespace
}  // namespace qwl::shell
