/*
 * Checks the AVL tree by recomputing its order, heights and balance independently of the values
 * the nodes store. Walk gathers these into a Shape, which tests compare with expected keys, an
 * earlier Shape or a std::set given the same operations. Insert and delete return the root, which
 * a rotation can change, so each test carries on with the returned pointer. Traversals and the
 * duplicate message go to stdout and are captured there.
 */
#include "snapshot/avltree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Heights as stored, and whether they are the true heights of a balanced
// search tree; keys in order.
struct Shape {
    // Starts true and is only ever cleared, so one bad node anywhere marks the whole tree.
    bool sound = true;
    std::vector<s32> inorder;
    // For a search tree with distinct keys the preorder fixes the structure, so two equal lists
    // mean the same tree with the same stored heights.
    std::vector<std::pair<s32, s32>> heights;  // (key, height) in preorder
};

// Returns the true height, worked out from the children and not from s32Height. An empty subtree
// counts as -1, which makes a leaf max(-1, -1) + 1 = 0. A node with no left child and a right
// subtree of height 1 differs by 2 and is unsound. Both bounds are exclusive, so a key equal to an
// ancestor's also fails.
s32 Walk(const AvlTreeNode_st *n, Shape &s, s64 lo, s64 hi)
{
    if (n == nullptr) return -1;
    s.heights.emplace_back(n->s32Key, n->s32Height);
    if (n->s32Key <= lo || n->s32Key >= hi) s.sound = false;
    const s32 l = Walk(n->pstLeft, s, lo, n->s32Key);
    s.inorder.push_back(n->s32Key);
    const s32 r = Walk(n->pstRight, s, n->s32Key, hi);
    if (std::abs(l - r) > 1 || n->s32Height != std::max(l, r) + 1) s.sound = false;
    return std::max(l, r) + 1;
}

Shape ShapeOf(const AvlTreeNode_st *root)
{
    Shape s;
    // The bounds lie one outside the s32 range, computed in s64 to avoid overflow, so INT32_MIN
    // and INT32_MAX themselves pass as keys.
    Walk(root, s, s64{INT32_MIN} - 1, s64{INT32_MAX} + 1);
    return s;
}

AvlTreeNode_st *Build(const std::vector<s32> &keys)
{
    AvlTreeNode_st *root = nullptr;
    for (s32 k : keys) root = avltree_insert(root, k);
    return root;
}

std::string Preorder(const AvlTreeNode_st *root)
{
    // Captures can't be nested: each one has to be fetched before the next starts.
    testing::internal::CaptureStdout();
    preorder_avltree(root);
    return testing::internal::GetCapturedStdout();
}

TEST(AvlTree, EmptyTreeAndSingleNode)
{
    EXPECT_EQ(avltree_search(nullptr, 5), nullptr);
    EXPECT_EQ(iterative_avltree_search(nullptr, 5), nullptr);
    EXPECT_EQ(avltree_height(nullptr), -1);
    EXPECT_EQ(avltree_minimum(nullptr), nullptr);
    destroy_avltree(nullptr);

    AvlTreeNode_st *root = avltree_insert(nullptr, -3);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->s32Key, -3);
    EXPECT_EQ(root->s32Height, 0);
    EXPECT_EQ(root->u16Count, 0);
    EXPECT_EQ(root->u16Length, 0);
    EXPECT_EQ(root->pu8Data, nullptr);
    EXPECT_EQ(root->pstLeft, nullptr);
    EXPECT_EQ(root->pstRight, nullptr);
    EXPECT_EQ(avltree_search(root, -3), root);
    EXPECT_EQ(avltree_search(root, 3), nullptr);
    destroy_avltree(root);
}

TEST(AvlTree, AscendingKeysStayBalanced)
{
    // Key 3 brings 2 to the root, 5 turns the subtree 3-4-5 round 4, 6 lifts 4 to the root, and 7
    // turns 5-6-7 round 6. The result is a full tree of height 2.
    AvlTreeNode_st *root = Build({1, 2, 3, 4, 5, 6, 7});
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->s32Key, 4);
    EXPECT_EQ(avltree_height(root), 2);
    EXPECT_EQ(Preorder(root), "4 2 1 3 6 5 7 ");
    testing::internal::CaptureStdout();
    inorder_avltree(root);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 2 3 4 5 6 7 ");
    testing::internal::CaptureStdout();
    postorder_avltree(root);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 3 2 5 7 6 4 ");
    EXPECT_TRUE(ShapeOf(root).sound);
    EXPECT_EQ(avltree_minimum(root)->s32Key, 1);
    EXPECT_EQ(avltree_maximum(root)->s32Key, 7);
    destroy_avltree(root);
}

// Each of the four rotations, started from the three keys that need it.
TEST(AvlTree, EachRotationGivesTheMiddleKeyAsRoot)
{
    // The first two orders are straight lines that take a single rotation; the last two bend at
    // the middle key and take a double one.
    for (const std::vector<s32> &keys : {std::vector<s32>{3, 2, 1}, std::vector<s32>{1, 2, 3},
                                         std::vector<s32>{3, 1, 2}, std::vector<s32>{1, 3, 2}}) {
        AvlTreeNode_st *root = Build(keys);
        EXPECT_EQ(Preorder(root), "2 1 3 ") << keys[0] << keys[1] << keys[2];
        EXPECT_EQ(root->s32Height, 1);
        destroy_avltree(root);
    }
}

TEST(AvlTree, DuplicateIsRefusedWithBothLinesAndNoHeightChanged)
{
    AvlTreeNode_st *root = Build({10, 5, 15, 3, 7, 20});
    // Shape holds copies of the keys and heights, so it still shows the old state after the insert
    // has worked on the same nodes.
    const Shape before = ShapeOf(root);
    testing::internal::CaptureStdout();
    AvlTreeNode_st *after = avltree_insert(root, 7);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "添加失败：不允许添加相同的节点！\nkey = 7\n");
    EXPECT_EQ(after, root);
    const Shape now = ShapeOf(after);
    EXPECT_EQ(now.heights, before.heights);
    EXPECT_EQ(now.inorder, before.inorder);
    destroy_avltree(after);
}

TEST(AvlTree, SignedKeysCompareAsSigned)
{
    // The two extremes lie further apart than an s32 can hold, so comparing by subtraction would
    // overflow, and an unsigned comparison would put -1 last.
    AvlTreeNode_st *root = Build({0, -1, INT32_MIN, INT32_MAX, 1});
    const Shape s = ShapeOf(root);
    EXPECT_TRUE(s.sound);
    EXPECT_EQ(s.inorder, (std::vector<s32>{INT32_MIN, -1, 0, 1, INT32_MAX}));
    destroy_avltree(root);
}

// Nodes with and without data: the leak checker of the sanitised build
// fails the run if a block stays behind.
TEST(AvlTree, DestroyFreesNodesAndTheirData)
{
    AvlTreeNode_st *root = Build({8, 4, 12, 2, 6, 10, 14});
    // An inner node, a leaf and the root get data, the other four none. The tree owns each block
    // from then on; 300 bytes match a count of 3 times a length of 100.
    for (s32 k : {4, 14, 8}) {
        AvlTreeNode_st *n = avltree_search(root, k);
        ASSERT_NE(n, nullptr);
        n->u16Count = 3;
        n->u16Length = 100;
        n->pu8Data = static_cast<u8 *>(std::calloc(300, 1));
    }
    destroy_avltree(root);
}

// Random inserts and deletes against a set: order, heights and balance hold
// after every step, and a deleted node's values go with it while the
// survivors keep theirs.
TEST(AvlTree, RandomInsertAndDeleteKeepTheTreeSound)
{
    // The fixed seed repeats the same sequence, so a failing step number can be reproduced.
    std::mt19937 rng(34);
    // Only 401 possible keys over 3000 steps, so duplicate inserts and deletes of absent keys both
    // come up often.
    std::uniform_int_distribution<s32> key(-200, 200);
    std::set<s32> model;
    AvlTreeNode_st *root = nullptr;
    for (int step = 0; step < 3000; ++step) {
        const s32 k = key(rng);
        if (rng() % 3 != 0) {
            const bool fresh = model.insert(k).second;
            testing::internal::CaptureStdout();
            root = avltree_insert(root, k);
            const std::string out = testing::internal::GetCapturedStdout();
            // Insert prints only when it refuses a key, so silence must coincide with the set
            // having accepted it.
            EXPECT_EQ(out.empty(), fresh);
            AvlTreeNode_st *n = avltree_search(root, k);
            ASSERT_NE(n, nullptr);
            // A refused key's node already has its block; assigning another would leak the first.
            if (fresh) {
                n->u16Count = 1;
                n->u16Length = sizeof(s32);
                n->pu8Data = static_cast<u8 *>(std::malloc(sizeof(s32)));
                std::memcpy(n->pu8Data, &k, sizeof(s32));
            }
        } else {
            // Erasing an absent key leaves the set as it was, and the tree must then keep the same
            // keys too.
            model.erase(k);
            root = avltree_delete(root, k);
        }
        const Shape s = ShapeOf(root);
        ASSERT_TRUE(s.sound) << "step " << step;
        ASSERT_EQ(s.inorder, std::vector<s32>(model.begin(), model.end())) << "step " << step;
    }
    // Each block holds the key it was stored under, so a deletion that moved a key between nodes
    // without its data would show up here.
    for (s32 k : model) {
        const AvlTreeNode_st *n = iterative_avltree_search(root, k);
        ASSERT_NE(n, nullptr);
        s32 stored = 0;
        std::memcpy(&stored, n->pu8Data, sizeof(s32));
        EXPECT_EQ(stored, k);
    }
    destroy_avltree(root);
}

} // namespace
