/*
 * Keeps each child's parent pointer in step with who owns it: adding a child sets the pointer, and
 * removing one clears it. Transforms and hiding are both worked out by walking that parent chain
 * from the node up to the root. The name search walks the owned children depth first.
 */
#include "scene/SceneNode.h"

#include <algorithm>

namespace daderuz::scene {

SceneNode::~SceneNode() = default;

SceneNode* SceneNode::addChildNode(std::unique_ptr<SceneNode> child)
{
    if (!child)
        return nullptr;
    // The parent is set before the move, because `child` is empty once it has been moved into the
    // list.
    child->m_parent = this;
    m_children.push_back(std::move(child));
    return m_children.back().get();
}

std::unique_ptr<SceneNode> SceneNode::removeChildNode(const SceneNode* child)
{
    auto it = std::ranges::find_if(m_children, [child](const auto& c) { return c.get() == child; });
    if (it == m_children.end())
        return nullptr;
    std::unique_ptr<SceneNode> removed = std::move(*it);
    m_children.erase(it);
    // Clearing the parent makes the detached node's world transform and hidden state stop at
    // itself.
    removed->m_parent = nullptr;
    return removed;
}

SceneNode* SceneNode::childNode(const std::string& nodeName)
{
    if (name == nodeName)
        return this;
    for (const auto& c : m_children)
        if (SceneNode* found = c->childNode(nodeName))
            return found;
    return nullptr;
}

Matrix4 SceneNode::localTransform() const
{
    // The rightmost factor acts first. Example: pivot (0.1, 0, 0), scale 2, no rotation, position
    // (1, 0, 0) sends the pivot point to (0, 0, 0), then to (0, 0, 0), then to (1, 0, 0).
    return Matrix4::translation(position) * Matrix4::rotationZ(rotationZ) * Matrix4::scaling(scale)
           * Matrix4::translation({-pivot.x, -pivot.y, -pivot.z});
}

Matrix4 SceneNode::worldTransform() const
{
    // Recomputes the whole chain on each call, once per ancestor.
    return m_parent != nullptr ? m_parent->worldTransform() * localTransform() : localTransform();
}

bool SceneNode::isHiddenInTree() const
{
    for (const SceneNode* n = this; n != nullptr; n = n->m_parent)
        if (n->isHidden)
            return true;
    return false;
}

} // namespace daderuz::scene
