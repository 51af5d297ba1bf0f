#pragma once
// Height-balanced search tree keyed by a signed 32-bit tag; each node may own
// an array of equally sized elements. Built, used and destroyed within one
// call by its user; no lock.
#include "core/types.h"

struct AvlTreeNode_st {
    s32 s32Key;
    s32 s32Height;  // a leaf is 0, an empty subtree -1
    u16 u16Count;   // elements in pu8Data, 0 while empty
    u16 u16Length;  // bytes per element, 0 while empty
    u8 *pu8Data;    // malloc'd by the user, freed by destroy_avltree
    AvlTreeNode_st *pstLeft;
    AvlTreeNode_st *pstRight;
};

// The new root. A key already present is refused (two lines on stdout) and
// the tree is left as it was; so is a node that cannot be allocated.
AvlTreeNode_st *avltree_insert(AvlTreeNode_st *tree, s32 key);
AvlTreeNode_st *avltree_search(AvlTreeNode_st *tree, s32 key);
AvlTreeNode_st *iterative_avltree_search(AvlTreeNode_st *tree, s32 key);
// Frees every node and its data, children first.
void destroy_avltree(AvlTreeNode_st *tree);

s32 avltree_height(const AvlTreeNode_st *tree);
void preorder_avltree(const AvlTreeNode_st *tree);
void inorder_avltree(const AvlTreeNode_st *tree);
void postorder_avltree(const AvlTreeNode_st *tree);
AvlTreeNode_st *avltree_minimum(AvlTreeNode_st *tree);
AvlTreeNode_st *avltree_maximum(AvlTreeNode_st *tree);
// The new root; the node of key goes with its data (none: unchanged).
AvlTreeNode_st *avltree_delete(AvlTreeNode_st *tree, s32 key);
