#pragma once
// Materials and material handles behind boxes, so that scene code builds,
// edits, stores and attaches materials without naming their type:
//
//     std::unique_ptr<BoxedMaterial> box = std::make_unique<BoxedMaterialOf<M>>(material);
//     std::unique_ptr<BoxedMaterialHandle> handle = add_boxed_material(world, std::move(box));
//     insert_boxed_material_handle(commands, entity, handle->clone_box());  // MeshMaterial<M> on the entity
//
// BoxedMaterialOf<M> edits what CommonMaterialFields<M> names: by default
// the members `base_color`, `alpha_mode`, `perceptual_roughness` and
// `uv_transform`; a material laid out otherwise specialises it (the
// renderer's standard material does, in render_toolkit/shader/boxed_material.hpp).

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
    // The material type's identity with the asset's index (or UUID): equal for handles of one asset.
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
// `UvTransform` is what uv_transform_mut hands out: a reference, or a view of references.
template <class Color, class AlphaMode, class UvTransform>
class CommonMaterial : public BoxedMaterial {
public:
    virtual Color& color_mut() = 0;
    virtual AlphaMode& alpha_mode_mut() = 0;
    virtual float& roughness_mut() = 0;
    virtual UvTransform uv_transform_mut() = 0;
};

// Stores the boxed material in the world's assets of its type; the box is consumed.
std::unique_ptr<BoxedMaterialHandle> add_boxed_material(World& world, std::unique_ptr<BoxedMaterial> material);
// Queues the handle's material component on the entity; the box is consumed.
void insert_boxed_material_handle(Commands& commands, Entity entity, std::unique_ptr<BoxedMaterialHandle> handle);

// The accessors take the material const or not.
template <class M>
struct CommonMaterialFields {
    using Color = decltype(M::base_color);
    using AlphaMode = decltype(M::alpha_mode);
    using UvTransform = decltype(M::uv_transform)&;
    static decltype(auto) color(auto& m) { return (m.base_color); }
    static decltype(auto) alpha_mode(auto& m) { return (m.alpha_mode); }
    static decltype(auto) roughness(auto& m) { return (m.perceptual_roughness); }
    static UvTransform uv_transform(M& m) { return m.uv_transform; }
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
using CommonOf = CommonMaterial<typename CommonMaterialFields<M>::Color, typename CommonMaterialFields<M>::AlphaMode,
                                typename CommonMaterialFields<M>::UvTransform>;

template <class M>
class BoxedMaterialOf final : public CommonOf<M> {
    using Fields = CommonMaterialFields<M>;

public:
    explicit BoxedMaterialOf(M material) : material_(std::move(material)) {}
    std::string debug() const override { return fmt::format("Material(roughness {})", Fields::roughness(material_)); }
    velor_utils::TypeId type() const override { return velor_utils::type_id<M>(); }
    std::unique_ptr<BoxedMaterial> clone_box() const override { return std::make_unique<BoxedMaterialOf>(material_); }
    std::unique_ptr<BoxedMaterialHandle> add_to(World& world) && override {
        return std::make_unique<BoxedHandleOf<M>>(world.init_resource<asset::Assets<M>>().add(std::move(material_)));
    }
    typename Fields::Color& color_mut() override { return Fields::color(material_); }
    typename Fields::AlphaMode& alpha_mode_mut() override { return Fields::alpha_mode(material_); }
    float& roughness_mut() override { return Fields::roughness(material_); }
    typename Fields::UvTransform uv_transform_mut() override { return Fields::uv_transform(material_); }
    const M& material() const { return material_; }

private:
    M material_;
};

}  // namespace velor_app::material
