#include "velorin/compile/compile_kvr.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin/plugins/gaussian_splat.hpp"
#include "velorin/plugins/gravcomp.hpp"
#include "velorin/plugins/light.hpp"
#include "velorin/plugins/pickdrag.hpp"
#include "velorin_actuator/builder/builder.hpp"
#include "velorin_broadphase/impls/builder.hpp"
#include "velorin_collision/builder.hpp"
#include "velorin_conveyor/builder.hpp"
#include "velorin_equality/builder.hpp"
#include "velorin_sensors/builder/sensor_model_builder.hpp"
#include "velorin_sites/builder/compile_sites.hpp"
#include "velorin_tendon/builder.hpp"

namespace velorin::compile {

// One line per plug-in, in table order.
velorin_hl::compile::PluginRegistry creation_plugins(plugins::gaussian_splat::CloudTable clouds) {
    plugins::gaussian_splat::CompileGaussianSplats splats;
    splats.clouds = std::move(clouds);
    velorin_hl::compile::PluginRegistry table;
    table.add(std::move(splats));
    table.add<velorin_broadphase::impls::builder::BroadphaseModelBuilder>();
    table.add<velorin_collision::builder::ContactModelBuilder>();
    table.add<plugins::gravcomp::GravityCompensationPlugin>();
    table.add<plugins::pickdrag::PickDragPlugin>();
    table.add<plugins::camera::CompileCameras>();
    table.add<plugins::light::CompileLights>();
    table.add<velorin_sites::builder::CompileSites>();
    table.add<velorin_actuator::builder::ActuatorModelBuilder>();
    table.add<velorin_equality::EqualityConstraintsBuilder>();
    table.add<velorin_tendon::TendonModelBuilder>();
    table.add<velorin_sensors::builder::SensorModelBuilder>();
    table.add<velorin_conveyor::ConvyorModelBuilder>();
    return table;
}

}  // namespace velorin::compile
