#include "snapshot/avltree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

s32 Height(const AvlTreeNode_st *node) { return node != nullptr ? node->s32Height : -1; }

void Refresh(AvlTreeNode_st *node) { node->s32Height = std::max(Height(node->pstLeft), Height(node->pstRight)) + 1; }

AvlTreeNode_st *avltree_create_node(s32 key, AvlTreeNode_st *left, AvlTreeNode_st *right)
{
    auto *node = static_cast<AvlTreeNode_st *>(std::malloc(sizeof(AvlTreeNode_st)));
    if (node == nullptr) return nullptr;
    node->s32Key = key;
    node->s32Height = 0;
    node->u16Count = 0;
    node->u16Length = 0;
    node->pu8Data = nullptr;
    node->pstLeft = left;
    node->pstRight = right;
    return node;
}

AvlTreeNode_st *avltree_left_left_rotation(AvlTreeNode_st *k2)
{
    AvlTreeNode_st *k1 = k2->pstLeft;
    k2->pstLeft = k1->pstRight;
    k1->pstRight = k2;
    Refresh(k2);
    k1->s32Height = std::max(Height(k1->pstLeft), k2->s32Height) + 1;
    return k1;
}

AvlTreeNode_st *avltree_right_right_rotation(AvlTreeNode_st *k1)
{
    AvlTreeNode_st *k2 = k1->pstRight;
    k1->pstRight = k2->pstLeft;
    k2->pstLeft = k1;
    Refresh(k1);
    k2->s32Height = std::max(Height(k2->pstRight), k1->s32Height) + 1;
    return k2;
}

AvlTreeNode_st *avltree_left_right_rotation(AvlTreeNode_st *k3)
{
    k3->pstLeft = avltree_right_right_rotation(k3->pstLeft);
    return avltree_left_left_rotation(k3);
}

AvlTreeNode_st *avltree_right_left_rotation(AvlTreeNode_st *k1)
{
    k1->pstRight = avltree_left_left_rotation(k1->pstRight);
    return avltree_right_right_rotation(k1);
}

// Restores the balance of a node whose subtrees differ by two after a removal.
AvlTreeNode_st *Rebalance(AvlTreeNode_st *tree)
{
    if (Height(tree->pstLeft) - Height(tree->pstRight) == 2) {
        const AvlTreeNode_st *l = tree->pstLeft;
        tree = Height(l->pstRight) > Height(l->pstLeft) ? avltree_left_right_rotation(tree)
                                                         : avltree_left_left_rotation(tree);
    } else if (Height(tree->pstRight) - Height(tree->pstLeft) == 2) {
        const AvlTreeNode_st *r = tree->pstRight;
        tree = Height(r->pstLeft) > Height(r->pstRight) ? avltree_right_left_rotation(tree)
                                                         : avltree_right_right_rotation(tree);
    }
    Refresh(tree);
    return tree;
}

// Removes node z from the subtree; z's key is unique, so it is found by key.
AvlTreeNode_st *avltree_delete_node(AvlTreeNode_st *tree, AvlTreeNode_st *z)
{
    if (tree == nullptr || z == nullptr) return tree;
    if (z->s32Key < tree->s32Key) {
        tree->pstLeft = avltree_delete_node(tree->pstLeft, z);
    } else if (z->s32Key > tree->s32Key) {
        tree->pstRight = avltree_delete_node(tree->pstRight, z);
    } else if (tree->pstLeft != nullptr && tree->pstRight != nullptr) {
        // The neighbour from the taller side takes this node's place, with
        // its values; it then leaves its own subtree without data.
        const bool fromLeft = Height(tree->pstLeft) > Height(tree->pstRight);
        AvlTreeNode_st *next = fromLeft ? avltree_maximum(tree->pstLeft) : avltree_minimum(tree->pstRight);
        std::free(tree->pu8Data);
        tree->s32Key = next->s32Key;
        tree->u16Count = next->u16Count;
        tree->u16Length = next->u16Length;
        tree->pu8Data = next->pu8Data;
        next->pu8Data = nullptr;
        if (fromLeft)
            tree->pstLeft = avltree_delete_node(tree->pstLeft, next);
        else
            tree->pstRight = avltree_delete_node(tree->pstRight, next);
    } else {
        AvlTreeNode_st *child = tree->pstLeft != nullptr ? tree->pstLeft : tree->pstRight;
        std::free(tree->pu8Data);
        std::free(tree);
        return child;
    }
    return Rebalance(tree);
}

} // namespace

AvlTreeNode_st *avltree_insert(AvlTreeNode_st *tree, s32 key)
{
    if (tree == nullptr) {
        tree = avltree_create_node(key, nullptr, nullptr);
        if (tree == nullptr) std::printf("ERROR: create avltree node failed!\n");
        return tree;
    }
    if (key < tree->s32Key) {
        tree->pstLeft = avltree_insert(tree->pstLeft, key);
        if (Height(tree->pstLeft) - Height(tree->pstRight) == 2) {
            tree = key < tree->pstLeft->s32Key ? avltree_left_left_rotation(tree) : avltree_left_right_rotation(tree);
        }
    } else if (key > tree->s32Key) {
        tree->pstRight = avltree_insert(tree->pstRight, key);
        if (Height(tree->pstRight) - Height(tree->pstLeft) == 2) {
            tree = key > tree->pstRight->s32Key ? avltree_right_right_rotation(tree)
                                                : avltree_right_left_rotation(tree);
        }
    } else {
        std::printf("添加失败：不允许添加相同的节点！\n");
        std::printf("key = %d\n", key);
    }
    Refresh(tree);
    return tree;
}

AvlTreeNode_st *avltree_search(AvlTreeNode_st *tree, s32 key)
{
    if (tree == nullptr || tree->s32Key == key) return tree;
    return key < tree->s32Key ? avltree_search(tree->pstLeft, key) : avltree_search(tree->pstRight, key);
}

AvlTreeNode_st *iterative_avltree_search(AvlTreeNode_st *tree, s32 key)
{
    while (tree != nullptr && tree->s32Key != key) tree = key < tree->s32Key ? tree->pstLeft : tree->pstRight;
    return tree;
}

void destroy_avltree(AvlTreeNode_st *tree)
{
    if (tree == nullptr) return;
    destroy_avltree(tree->pstLeft);
    destroy_avltree(tree->pstRight);
    if (tree->pu8Data != nullptr) std::free(tree->pu8Data);
    std::free(tree);
}

s32 avltree_height(const AvlTreeNode_st *tree) { return Height(tree); }

void preorder_avltree(const AvlTreeNode_st *tree)
{
    if (tree == nullptr) return;
    std::printf("%d ", tree->s32Key);
    preorder_avltree(tree->pstLeft);
    preorder_avltree(tree->pstRight);
}

void inorder_avltree(const AvlTreeNode_st *tree)
{
    if (tree == nullptr) return;
    inorder_avltree(tree->pstLeft);
    std::printf("%d ", tree->s32Key);
    inorder_avltree(tree->pstRight);
}

void postorder_avltree(const AvlTreeNode_st *tree)
{
    if (tree == nullptr) return;
    postorder_avltree(tree->pstLeft);
    postorder_avltree(tree->pstRight);
    std::printf("%d ", tree->s32Key);
}

AvlTreeNode_st *avltree_minimum(AvlTreeNode_st *tree)
{
    if (tree == nullptr) return nullptr;
    while (tree->pstLeft != nullptr) tree = tree->pstLeft;
    return tree;
}

AvlTreeNode_st *avltree_maximum(AvlTreeNode_st *tree)
{
    if (tree == nullptr) return nullptr;
    while (tree->pstRight != nullptr) tree = tree->pstRight;
    return tree;
}

AvlTreeNode_st *avltree_delete(AvlTreeNode_st *tree, s32 key)
{
    AvlTreeNode_st *z = avltree_search(tree, key);
    return z != nullptr ? avltree_delete_node(tree, z) : tree;
}
