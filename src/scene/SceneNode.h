// A node of the scene graph: a transform, an optional plane or camera, and
// child nodes that move with it.
//
// Transform of a node, applied to a point p of its own space:
//   parent ← translate(position) · rotateZ(rotationZ) · scale(scale) · (p − pivot)
// so `pivot` is the point of the node's own space that lands on `position`
// (a cursor's hot spot), rotation turns counter-clockwise about +z seen from
// the camera (negative = clockwise) and a negative scale mirrors.
// A hidden node hides its whole subtree.
//
// Ownership: a node owns its children; removing a child hands it back.
// Threading: not locked; changed by the thread that draws it (the preview's
// main thread, the export's queue for an export copy), or while none draws.
#pragma once

#include "base/Vector3.h"
#include "scene/Camera.h"
#include "scene/Matrix4.h"
#include "scene/Plane.h"

#include <memory>
#include <string>
#include <vector>

namespace daderuz::scene {

class SceneNode {
public:
    SceneNode() = default;
    explicit SceneNode(std::string name)
        : name(std::move(name))
    {
    }
    virtual ~SceneNode();
    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;

    std::string name;
    base::Vector3 position;
    base::Vector3 scale{1, 1, 1};
    double rotationZ = 0; // radians
    base::Vector3 pivot;
    bool isHidden = false;
    std::unique_ptr<Plane> geometry; // null: the node draws nothing itself
    std::unique_ptr<Camera> camera;

    // Adds `child` last (drawn after its earlier siblings at equal depth) and
    // returns it.
    SceneNode* addChildNode(std::unique_ptr<SceneNode> child);
    // Detaches `child`; null when it is not a child of this node.
    std::unique_ptr<SceneNode> removeChildNode(const SceneNode* child);
    [[nodiscard]] const std::vector<std::unique_ptr<SceneNode>>& childNodes() const { return m_children; }
    [[nodiscard]] SceneNode* parentNode() const { return m_parent; }

    // The first node of this subtree (depth first, this node first) with the
    // name, or null.
    [[nodiscard]] SceneNode* childNode(const std::string& nodeName);

    [[nodiscard]] Matrix4 localTransform() const;
    [[nodiscard]] Matrix4 worldTransform() const;
    // Where the node's own origin lies in the scene.
    [[nodiscard]] base::Vector3 worldPosition() const { return worldTransform().transformPoint({}); }
    // True when this node or an ancestor is hidden.
    [[nodiscard]] bool isHiddenInTree() const;

private:
    SceneNode* m_parent = nullptr;
    std::vector<std::unique_ptr<SceneNode>> m_children;
};

} // namespace daderuz::scene
