#pragma once
// Materials and material handles behind boxes, so that scene code builds,
// edits, stores and attaches materials without naming their type. BoxedMaterialOf
// and BoxedHandleOf serve any material type M with the fields `base_color`,
// `alpha_mode`, `perceptual_roughness` and `uv_transform`; the renderer's
// standard material is one.

#include <fmt/format.h>

#include <memory>
#include <string>

#include "velor_app/asset/assets.hpp"
#include "velor_app/ecs/commands.hpp"
#include "velor_utils/type_id.hpp"

namespace velor_app::material {

// The component that gives a mesh entity its material of type M.
template <class M>
struct MeshMaterial {
    asset::Handle<M> handle;
};

class BoxedMaterialHandle {
public:
    virtual ~BoxedMaterialHandle() = default;
    virtual std::string debug() const = 0;
    // A strong handle's clone adds a reference to the stored material.
    virtual std::unique_ptr<BoxedMaterialHandle> clone_box() const = 0;
    // Queues the material component on the entity, replacing one of that type.
    virtual void insert_to(Commands& commands, Entity entity) && = 0;
    virtual asset::UntypedAssetId id() const = 0;
};

class BoxedMaterial {
public:
    virtual ~BoxedMaterial() = default;
    virtual std::string debug() const = 0;
    virtual velor_utils::TypeId type() const = 0;
    virtual std::unique_ptr<BoxedMaterial> clone_box() const = 0;
    // Stores the material (an asset without a path) and hands back its strong handle.
    virtual std::unique_ptr<BoxedMaterialHandle> add_to(World& world) && = 0;
};

// A boxed material whose common parameters can be edited in the box.
template <class Color, class AlphaMode, class UvTransform>
class CommonMaterial : public BoxedMaterial {
public:
    virtual Color& color_mut() = 0;
    virtual AlphaMode& alpha_mode_mut() = 0;
    virtual float& roughness_mut() = 0;
    virtual UvTransform& uv_transform_mut() = 0;
};

template <class M>
class BoxedHandleOf final : public BoxedMaterialHandle {
public:
    explicit BoxedHandleOf(asset::Handle<M> handle) : handle_(std::move(handle)) {}
    std::string debug() const override {
        const auto& key = handle_.id().key;
        if (const auto* index = std::get_if<asset::AssetIndex>(&key)) {
            return fmt::format("Handle({}v{}{})", index->index, index->generation, handle_.is_strong() ? "" : ", weak");
        }
        return "Handle(uuid)";
    }
    std::unique_ptr<BoxedMaterialHandle> clone_box() const override { return std::make_unique<BoxedHandleOf>(handle_); }
    void insert_to(Commands& commands, Entity entity) && override {
        commands.insert(entity, MeshMaterial<M>{std::move(handle_)});
    }
    asset::UntypedAssetId id() const override { return handle_.untyped_id(); }
    const asset::Handle<M>& handle() const { return handle_; }

private:
    asset::Handle<M> handle_;
};

template <class M>
using CommonOf = CommonMaterial<decltype(M::base_color), decltype(M::alpha_mode), decltype(M::uv_transform)>;

template <class M>
class BoxedMaterialOf final : public CommonOf<M> {
public:
    explicit BoxedMaterialOf(M material) : material_(std::move(material)) {}
    std::string debug() const override { return fmt::format("Material(roughness {})", material_.perceptual_roughness); }
    velor_utils::TypeId type() const override { return velor_utils::type_id<M>(); }
    std::unique_ptr<BoxedMaterial> clone_box() const override { return std::make_unique<BoxedMaterialOf>(material_); }
    std::unique_ptr<BoxedMaterialHandle> add_to(World& world) && override {
        return std::make_unique<BoxedHandleOf<M>>(world.init_resource<asset::Assets<M>>().add(std::move(material_)));
    }
    decltype(M::base_color)& color_mut() override { return material_.base_color; }
    decltype(M::alpha_mode)& alpha_mode_mut() override { return material_.alpha_mode; }
    float& roughness_mut() override { return material_.perceptual_roughness; }
    decltype(M::uv_transform)& uv_transform_mut() override { return material_.uv_transform; }
    const M& material() const { return material_; }

private:
    M material_;
};

}  // namespace velor_app::material
