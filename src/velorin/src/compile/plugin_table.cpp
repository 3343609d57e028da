#include "velorin/compile/compile_kvr.hpp"
#include "velorin/plugins/camera.hpp"
#include "velorin/plugins/gaussian_splat.hpp"
#include "velorin/plugins/gravcomp.hpp"
#include "velorin/plugins/light.hpp"

namespace velorin::compile {

// One line per plug-in, in table order; the collision, actuator, equality,
// tendon, sensor and conveyor builders join here in their places.
velorin_hl::compile::PluginRegistry creation_plugins(plugins::gaussian_splat::CloudTable clouds) {
    plugins::gaussian_splat::CompileGaussianSplats splats;
    splats.clouds = std::move(clouds);
    velorin_hl::compile::PluginRegistry table;
    table.add(std::move(splats));
    // BroadphaseModelBuilder
    // ContactModelBuilder
    table.add<plugins::gravcomp::GravityCompensationPlugin>();
    // PickDragPlugin
    table.add<plugins::camera::CompileCameras>();
    table.add<plugins::light::CompileLights>();
    // CompileSites
    // ActuatorModelBuilder
    // EqualityConstraintsBuilder
    // TendonModelBuilder
    // SensorModelBuilder
    // ConvyorModelBuilder
    return table;
}

}  // namespace velorin::compile
