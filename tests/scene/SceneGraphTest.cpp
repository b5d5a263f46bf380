#include "scene/SceneRoot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using daderuz::base::Vector3;
using daderuz::scene::Camera;
using daderuz::scene::Matrix4;
using daderuz::scene::SceneNode;
using daderuz::scene::SceneRoot;

void expectNear(const Vector3& got, const Vector3& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-12);
    EXPECT_NEAR(got.y, want.y, 1e-12);
    EXPECT_NEAR(got.z, want.z, 1e-12);
}

// A child moves, turns and scales with its parent; the pivot is the point of
// the node's own space that lands on its position.
TEST(SceneGraph, WorldTransformComposesParentPivotRotationAndScale)
{
    SceneRoot root;
    auto* parent = root.addChildNode(std::make_unique<SceneNode>("video"));
    parent->position = {-0.32, 0.16, 1.0};
    parent->scale = {1.6, 1.6, 1.6};
    auto* child = parent->addChildNode(std::make_unique<SceneNode>("cursor"));
    child->position = {0.1, 0, 0.2};
    child->pivot = {0, 0.02, 0};
    child->rotationZ = std::numbers::pi / 2;
    child->scale = {-2, 2, 2};

    // The pivot lands on the child's position, in the parent's space.
    expectNear(child->worldTransform().transformPoint(child->pivot), {-0.32 + 1.6 * 0.1, 0.16, 1.0 + 1.6 * 0.2});
    // A point right of the pivot: mirrored to the left, then turned a quarter
    // counter-clockwise (to point down), scaled by 2 and by the parent's 1.6.
    const Vector3 p = child->worldTransform().transformPoint({0.01, 0.02, 0});
    expectNear(p, {-0.32 + 1.6 * 0.1, 0.16 - 1.6 * 2 * 0.01, 1.0 + 1.6 * 0.2});
    // The inverse undoes it.
    expectNear(child->worldTransform().affineInverse().transformPoint(p), {0.01, 0.02, 0});
    // A zero scale has no inverse: identity rather than infinities.
    EXPECT_EQ(Matrix4::scaling({0, 1, 1}).affineInverse().m, Matrix4{}.m);
}

TEST(SceneGraph, ChildrenAreOwnedFoundAndHiddenWithTheirParent)
{
    SceneRoot root;
    EXPECT_EQ(root.cameraNode(), nullptr);
    auto* a = root.addChildNode(std::make_unique<SceneNode>("a"));
    auto* b = a->addChildNode(std::make_unique<SceneNode>("b"));
    auto camera = std::make_unique<SceneNode>("camera");
    camera->camera = std::make_unique<Camera>();
    auto* cameraNode = b->addChildNode(std::move(camera));

    EXPECT_EQ(root.childNode("b"), b);
    EXPECT_EQ(root.childNode("missing"), nullptr);
    EXPECT_EQ(root.cameraNode(), cameraNode);
    EXPECT_EQ(b->parentNode(), a);

    a->isHidden = true;
    EXPECT_TRUE(b->isHiddenInTree());
    EXPECT_FALSE(root.isHiddenInTree());

    auto detached = a->removeChildNode(b);
    ASSERT_EQ(detached.get(), b);
    EXPECT_EQ(b->parentNode(), nullptr);
    EXPECT_TRUE(a->childNodes().empty());
    EXPECT_EQ(a->removeChildNode(b), nullptr);
    EXPECT_EQ(root.cameraNode(), nullptr);
}

} // namespace
