// Deleting a key tree: in the real registry (a scratch key of the test
// user), and over an in-memory tree whose keys can refuse to go, which the
// runtime's registry cannot be made to do.
#include "server/DeleteKeyTree.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "server/RegistryKey.h"
#include "tests/support/HresultAssertions.h"

namespace qm {
namespace {

const char kScratch[] = "Software\\QuillmarkTests\\DeleteKeyTree";

bool Exists(const std::string& path) { return RegistryKey::Open(HKEY_CURRENT_USER, path, KEY_READ).IsOpen(); }

TEST(DeleteKeyTree, RemovesEveryKeyBelowAndLeavesItsParent) {
    DeleteKeyTree(HKEY_CURRENT_USER, kScratch);
    for (const char* sub : {"\\tree\\a\\deep\\deeper", "\\tree\\a\\b", "\\tree\\c", "\\sibling"}) {
        RegistryKey key = RegistryKey::Create(HKEY_CURRENT_USER, std::string(kScratch) + sub);
        ASSERT_TRUE(key.IsOpen()) << sub;
        EXPECT_EQ(key.SetString("value", "text"), ERROR_SUCCESS);
    }
    RegistryKey scratch = RegistryKey::Open(HKEY_CURRENT_USER, kScratch);
    ASSERT_TRUE(scratch.IsOpen());
    EXPECT_HR(S_OK, DeleteKeyTree(scratch.Handle(), "tree"));
    EXPECT_FALSE(Exists(std::string(kScratch) + "\\tree"));
    EXPECT_TRUE(Exists(std::string(kScratch) + "\\sibling"));

    EXPECT_HR(S_OK, DeleteKeyTree(scratch.Handle(), "tree")) << "an absent key: nothing to delete";
    EXPECT_HR(E_FAIL, DeleteKeyTree(scratch.Handle(), ""));
    scratch.Close();
    EXPECT_HR(S_OK, DeleteKeyTree(HKEY_CURRENT_USER, kScratch));
    EXPECT_FALSE(Exists(kScratch));
}

// An in-memory key tree with the operations the walk uses. A key can refuse
// its deletion, or report success and stay (what a concurrent writer or a
// filtering driver can make the real registry do).
struct Node {
    std::map<std::string, std::shared_ptr<Node>> children;
    bool refuses = false;
    bool lies = false;
};

class FakeKey {
public:
    explicit FakeKey(std::shared_ptr<Node> at, LONG opened = ERROR_SUCCESS, int* callCount = nullptr)
        : node(std::move(at)), status(opened), calls(callCount) {}

    FakeKey OpenSubKey(const std::string& name, REGSAM) const {
        Count();
        auto child = node->children.find(name);
        if (child == node->children.end()) return FakeKey(nullptr, ERROR_FILE_NOT_FOUND, calls);
        return FakeKey(child->second, ERROR_SUCCESS, calls);
    }
    bool IsOpen() const { return node != nullptr; }
    LONG Status() const { return status; }
    LONG FirstSubKeyName(std::string* name) const {
        Count();
        if (node->children.empty()) return ERROR_NO_MORE_ITEMS;
        *name = node->children.begin()->first;
        return ERROR_SUCCESS;
    }
    LONG DeleteSubKey(const std::string& name) const {
        Count();
        auto child = node->children.find(name);
        if (child == node->children.end()) return ERROR_FILE_NOT_FOUND;
        if (!child->second->children.empty() || child->second->refuses) return ERROR_ACCESS_DENIED;
        if (!child->second->lies) node->children.erase(child);
        return ERROR_SUCCESS;
    }
    void Close() { node.reset(); }

private:
    // A walk that never ends fails the test instead of hanging it.
    void Count() const {
        if (calls != nullptr && ++*calls > 1000) throw std::runtime_error("the walk does not end");
    }

    std::shared_ptr<Node> node;
    LONG status;
    int* calls;
};

TEST(DeleteKeyTree, StopsWithTheFailureWhenASubkeySurvives) {
    struct Case {
        const char* what;
        bool refuses;
        bool lies;
    };
    const Case cases[] = {
        {"the subkey refuses its deletion", true, false},
        {"the subkey reports success and stays", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = std::make_shared<Node>();
        auto tree = std::make_shared<Node>();
        auto stuck = std::make_shared<Node>();
        stuck->refuses = c.refuses;
        stuck->lies = c.lies;
        tree->children["a"] = std::make_shared<Node>();
        tree->children["b-stuck"] = stuck;
        tree->children["c"] = std::make_shared<Node>();
        root->children["tree"] = tree;
        int calls = 0;
        HRESULT hr = S_OK;
        EXPECT_NO_THROW(hr = DeleteKeyTreeUnder(FakeKey(root, ERROR_SUCCESS, &calls), "tree"));
        EXPECT_HR(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), hr);
        EXPECT_EQ(tree->children.count("a"), 0u) << "keys before the survivor are gone";
        EXPECT_EQ(tree->children.count("b-stuck"), 1u);
        EXPECT_EQ(root->children.count("tree"), 1u) << "a tree with a survivor is not deleted";
    }
}

}  // namespace
}  // namespace qm
