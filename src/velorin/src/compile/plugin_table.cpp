#include "velorin/compile/compile_kvr.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin/plugins/gaussian_splat.hpp"
#include "velorin/plugins/gravcomp.hpp"
#include "velorin/plugins/light.hpp"
#include "velorin/plugins/pickdrag.hpp"
#include "velorin_actuator/builder/builder.hpp"
#include "velorin_equality/builder.hpp"

namespace velorin::compile {

// One line per plug-in, in table order; the collision, site, tendon, sensor
// and conveyor builders join here in their places.
velorin_hl::compile::PluginRegistry creation_plugins(plugins::gaussian_splat::CloudTable clouds) {
    plugins::gaussian_splat::CompileGaussianSplats splats;
    splats.clouds = std::move(clouds);
    velorin_hl::compile::PluginRegistry table;
    table.add(std::move(splats));
    // BroadphaseModelBuilder
    // ContactModelBuilder
    table.add<plugins::gravcomp::GravityCompensationPlugin>();
    table.add<plugins::pickdrag::PickDragPlugin>();
    table.add<plugins::camera::CompileCameras>();
    table.add<plugins::light::CompileLights>();
    // CompileSites
    table.add<velorin_actuator::builder::ActuatorModelBuilder>();
    table.add<velorin_equality::EqualityConstraintsBuilder>();
    // TendonModelBuilder
    // SensorModelBuilder
    // ConvyorModelBuilder
    return table;
}

}  // namespace velorin::compile
