/*
 * Publishes a model's compiled sensors to Python, as read-only record classes and as list tables
 * on LowSceneModel. register_sensor_record builds one class by name; add_sensor_tables attaches
 * the tables. A table function walks ApparentSensorModel, which gives the names and the order, and
 * follows an entry's batch and index into SensorModel for the compiled values. If the model lacks
 * either of the two, the table is empty. The record classes have to be registered before a table
 * with entries is read, because pybind11 needs a Python type to convert them to.
 */
#include "velorin_py/low/sensor_records.hpp"

#include <pybind11/stl.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "velor_utils/fatal.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_sensors/builtin/low/contact.hpp"
#include "velorin_sensors/builtin/low/joint.hpp"
#include "velorin_sensors/builtin/low/site.hpp"
#include "velorin_sensors/builtin/low/subtree.hpp"
#include "velorin_py/low/record_tables.hpp"
#include "velorin_py/model/element_views.hpp"
#include "velorin_sensors/builtin/low/touch.hpp"
#include "velorin_sensors/low/model.hpp"
#include "velorin_sensors/model/apparent.hpp"

namespace py = pybind11;

namespace velorin_py::low {

namespace {

namespace sensors = velorin_sensors::builtin::low;
using velorin_sensors::low::model::RefTo;
using velorin_sensors::low::model::SensorModel;
using velorin_sensors::low::model::SiteLocation;

// Indexed by the numeric value of a kinematics sensor's quantity, so the order must follow that
// enumeration: value 0 reads "pos" and value 2 "linearvel". Inserting a name in the middle would
// relabel the ones after it.
constexpr const char* kSiteTypes[] = {"pos",        "quat",       "linearvel", "angularvel",
                                      "framexaxis", "frameyaxis", "framezaxis"};
// Indexed by the quantity of a subtree sensor, in the order of its enumeration.
constexpr const char* kSubtreeTypes[] = {"subtreecom", "subtreelinvel", "subtreeangmom"};
// Indexed by the reduce value of a contact sensor, in the order of its enumeration.
constexpr const char* kReduces[] = {"none", "mindist", "maxforce", "netforce"};

// A sensor type as its own small record: its string.
template <int Family>
struct SensorType {
    // Family is not used inside the struct. It makes the three aliases below distinct C++ types,
    // which they must be because pybind11 accepts a C++ type for one Python class only.
    std::string sensor_type;
};
using SiteSensorType = SensorType<0>;
using JointSensorType = SensorType<1>;
using SubtreeSensorType = SensorType<2>;

// Shared by two batches, the kinematics sensors and the accelerometers; type tells them apart. The
// records are filled by position with braces, so the member order here must match the push_back
// calls below.
struct SiteSensorRecord {
    std::string name;
    SiteSensorType type;
    SiteLocation location;
    RefTo reference;
};

struct JointSensorRecord {
    std::string name;
    uint64_t joint_addr = 0;
    JointSensorType type;
};

// The reference comes before the type here, unlike in SiteSensorRecord, and the braces in
// add_sensor_tables follow that order.
struct SubtreeSensorRecord {
    std::string name;
    uint64_t link_addr = 0;
    RefTo reference;
    SubtreeSensorType type;
};

// Owns its list of colliders, so a record stays valid without the model it was read from.
struct TouchSensorRecord {
    std::string name;
    SiteLocation location;
    sensors::touch::SiteShape shape;
    std::array<float, 3> size{};
    std::vector<uint64_t> colliders;
};

// Keeps the whole compiled sensor, because both the pairs and limits of ContactLowSensor and its
// report are read from it.
struct ContactSensorRecord {
    std::string name;
    sensors::contact::ContactSensor sensor;
};

// Every sensor of one family, in the model's sensor order: visit(name, batch, index).
template <class Batch, class Visit>
void each_sensor(const velorin_core::model::Model& model, std::string_view missing, Visit&& visit) {
    // try_get gives a null pointer for a model that has no such part, and that case ends as an
    // empty table, not an error.
    const auto* sensor_model = model.try_get<SensorModel>();
    const auto* apparent = model.try_get<velorin_sensors::model::ApparentSensorModel>();
    if (sensor_model == nullptr || apparent == nullptr) return;
    // The position of this batch type among the model's batches, which is the number a sensor
    // entry stores in its batch member. It is empty when the model has no batch of this type, and
    // then the loop skips each entry.
    const auto position = sensor_model->batches.position_of(velor_utils::type_id<Batch>());
    for (const auto& sensor : apparent->sensors) {
        // The emptiness test must come first, since an empty position may not be dereferenced.
        // With position 2 and entries whose batches are 2, 0, 2, the first and third are visited,
        // each with its own index into the batch.
        if (!position || sensor.batch != *position) continue;
        const Batch* batch = sensor_model->batches.find<Batch>();
        // The position was found, so a failed lookup of the same type means the model contradicts
        // itself; this stops instead of returning a shortened table.
        if (batch == nullptr) velor_utils::fatal(missing);
        // An unnamed sensor is passed on as "". The name arrives as a temporary, which lets a
        // visitor take a std::string by value and move it into its record.
        visit(sensor.name.value_or(""), batch->batch.sensors.at(sensor.index));
    }
}

// each_sensor handles one batch type, and two calls of it would list a model with pos,
// accelerometer, quat as pos, quat, accelerometer. This walk repeats its logic for two batch types
// at once; an entry that belongs to neither is passed over.
std::vector<SiteSensorRecord> site_sensors(const velorin_core::model::Model& model) {
    std::vector<SiteSensorRecord> records;
    const auto* sensor_model = model.try_get<SensorModel>();
    const auto* apparent = model.try_get<velorin_sensors::model::ApparentSensorModel>();
    if (sensor_model == nullptr || apparent == nullptr) return records;
    const auto kinematics =
        sensor_model->batches.position_of(velor_utils::type_id<sensors::site::SiteKinematicsSensorBatch>());
    const auto dynamics =
        sensor_model->batches.position_of(velor_utils::type_id<sensors::site::SiteDynamicsSensorBatch>());
    // Both batches in one walk, so that the records keep the model's sensor order.
    for (const auto& sensor : apparent->sensors) {
        const std::string name = sensor.name.value_or("");
        // Tests that the batch exists before comparing its position, so a model with just one of
        // the two site batches works as well.
        if (kinematics && sensor.batch == *kinematics) {
            const auto* batch = sensor_model->batches.find<sensors::site::SiteKinematicsSensorBatch>();
            if (batch == nullptr) velor_utils::fatal("missing site kinematics sensor batch");
            const auto& s = batch->batch.sensors.at(sensor.index);
            // The inner braces build the SiteSensorType from the name that the quantity selects.
            records.push_back({name, {kSiteTypes[static_cast<size_t>(s.quantity)]}, s.location, s.reference});
        } else if (dynamics && sensor.batch == *dynamics) {
            const auto* batch = sensor_model->batches.find<sensors::site::SiteDynamicsSensorBatch>();
            if (batch == nullptr) velor_utils::fatal("missing site dynamics sensor batch");
            const auto& s = batch->batch.sensors.at(sensor.index);
            // This batch yields a single kind, so the name is fixed and no quantity is looked up.
            records.push_back({name, {"accelerometer"}, s.location, s.reference});
        }
    }
    return records;
}

// Works for a record with a name member; the five sensor record classes share it so that they name
// their sensors alike.
template <class Record>
void named(py::class_<Record>& cls) {
    cls.def_property_readonly(
        "name", [](const Record& r) { return r.name; }, "str: The sensor's name; \"\" for an unnamed sensor.");
}

// Type must be one of the SensorType instantiations, as the getter reads its sensor_type string.
template <class Type>
void sensor_type_class(py::module_& low, const char* name) {
    auto cls = record_class<Type>(low, name, "The kind of a compiled sensor.");
    cls.def_property_readonly(
        "sensor_type", [](const Type& t) { return t.sensor_type; }, "str: The kind, as its name.");
}

}  // namespace

// Handles exact names, one class per call, and returns false without touching the module for a
// name it does not know.
bool register_sensor_record(py::module_& low, std::string_view name) {
    if (name == "SiteLocation") {
        auto cls = record_class<SiteLocation>(low, "SiteLocation", "Where a sensor sits.");
        // A tag other than Link reads as "Frame", so a further tag would need a case of its own
        // here.
        cls.def_property_readonly(
            "location_type", [](const SiteLocation& l) { return l.tag == SiteLocation::Tag::Link ? "Link" : "Frame"; },
            "str: \"Link\" (a low-level link) or \"Frame\" (a sensor frame).");
        // The number means nothing without location_type: 3 is low-level link 3 for "Link", but
        // entry 3 of the sensor frames for "Frame".
        cls.def_property_readonly(
            "location_id", [](const SiteLocation& l) { return l.value; }, "int: The link or sensor-frame index.");
    } else if (name == "RefTo") {
        auto cls = record_class<RefTo>(low, "RefTo", "The frame a sensor's values are expressed in.");
        cls.def_property_readonly(
            "ref_type",
            [](const RefTo& r) {
                return r.tag == RefTo::Tag::World ? "World" : r.tag == RefTo::Tag::Local ? "Local" : "Frame";
            },
            "str: \"World\", \"Local\" or \"Frame\".");
        // The stored value counts just for the Frame tag and is hidden otherwise. As 0 is also a
        // proper frame index, callers must look at ref_type before using it.
        cls.def_property_readonly(
            "ref_id", [](const RefTo& r) { return r.tag == RefTo::Tag::Frame ? r.value : uint64_t{0}; },
            "int: The sensor-frame index for \"Frame\", else 0.");
    } else if (name == "SensorFrame") {
        using F = velorin_sensors::low::model::SensorFrame;
        auto cls = record_class<F>(low, "SensorFrame", "A frame on a low-level link that sensors refer to.");
        cls.def_property_readonly(
            "link_index", [](const F& f) { return f.link; }, "int: The low-level link.");
        // Copies three floats from the raw storage of the position, so the list has three entries.
        cls.def_property_readonly(
            "translation",
            [](const F& f) { return std::vector<float>(f.local.position.data, f.local.position.data + 3); },
            "list[float]: The frame's position in the link.");
        // Copies the nine floats in storage order; by the documented layout, row 1 and column 2 is
        // entry 1 * 3 + 2 = 5 of the list.
        cls.def_property_readonly(
            "rotation", [](const F& f) { return std::vector<float>(f.local.rotation.data, f.local.rotation.data + 9); },
            "list[float]: The frame's rotation in the link, its nine entries row by row.");
    } else if (name == "SiteSensorType") {
        sensor_type_class<SiteSensorType>(low, "SiteSensorType");
    } else if (name == "JointSensorType") {
        sensor_type_class<JointSensorType>(low, "JointSensorType");
    } else if (name == "SubtreeSensorType") {
        sensor_type_class<SubtreeSensorType>(low, "SubtreeSensorType");
    } else if (name == "SiteLowSensor") {
        auto cls = record_class<SiteSensorRecord>(low, "SiteLowSensor", "A frame sensor or accelerometer.");
        named(cls);
        // Gives a SiteSensorType object rather than a string; the name itself is one step further,
        // in its sensor_type property.
        cls.def_property_readonly(
            "type_", [](const SiteSensorRecord& r) { return r.type; }, "SiteSensorType: What it measures.");
        cls.def_property_readonly(
            "loc", [](const SiteSensorRecord& r) { return r.location; }, "SiteLocation: Where it sits.");
        cls.def_property_readonly(
            "ref_to", [](const SiteSensorRecord& r) { return r.reference; }, "RefTo: The frame of its values.");
    } else if (name == "SubtreeLowSensor") {
        auto cls = record_class<SubtreeSensorRecord>(low, "SubtreeLowSensor", "A sensor of a subtree of links.");
        named(cls);
        cls.def_property_readonly(
            "link_addr", [](const SubtreeSensorRecord& r) { return r.link_addr; },
            "int: The low-level link at the subtree's root.");
        cls.def_property_readonly(
            "ref_to", [](const SubtreeSensorRecord& r) { return r.reference; }, "RefTo: The frame of its values.");
        cls.def_property_readonly(
            "type_", [](const SubtreeSensorRecord& r) { return r.type; }, "SubtreeSensorType: What it measures.");
    } else if (name == "JointLowSensor") {
        auto cls = record_class<JointSensorRecord>(low, "JointLowSensor", "A joint position or velocity sensor.");
        named(cls);
        cls.def_property_readonly(
            "joint_addr", [](const JointSensorRecord& r) { return r.joint_addr; }, "int: The low-level joint.");
        cls.def_property_readonly(
            "type_", [](const JointSensorRecord& r) { return r.type; }, "JointSensorType: What it measures.");
    } else if (name == "ContactSensorReport") {
        using C = sensors::contact::ContactSensor;
        // Registers the compiled ContactSensor itself under this name. Its flags say what the
        // sensor is set up to report; they are settings and not measured values.
        auto cls = record_class<C>(low, "ContactSensorReport", "Which quantities a contact sensor reports.");
        cls.def_property_readonly(
            "found", [](const C& c) { return c.found; }, "bool: Whether a contact was found.");
        cls.def_property_readonly(
            "force", [](const C& c) { return c.force; }, "bool: The contact force.");
        cls.def_property_readonly(
            "torque", [](const C& c) { return c.torque; }, "bool: The contact torque.");
        cls.def_property_readonly(
            "dist", [](const C& c) { return c.dist; }, "bool: The penetration distance.");
        cls.def_property_readonly(
            "pos", [](const C& c) { return c.pos; }, "bool: The contact position.");
        cls.def_property_readonly(
            "normal", [](const C& c) { return c.normal; }, "bool: The normal.");
        cls.def_property_readonly(
            "tangent", [](const C& c) { return c.tangent; }, "bool: The tangent.");
    } else if (name == "ContactLowSensor") {
        auto cls = record_class<ContactSensorRecord>(low, "ContactLowSensor", "A sensor of collider pairs' contacts.");
        named(cls);
        // Becomes a fresh Python list of tuples through pybind11/stl.h on each read.
        cls.def_property_readonly(
            "collider_pairs", [](const ContactSensorRecord& r) { return r.sensor.pairs; },
            "list[tuple[int, int]]: The collider pairs it matches.");
        // Returns the sensor as a whole, which Python sees as a ContactSensorReport because that
        // is the class its C++ type is registered as. That class must therefore be registered
        // before this property is read.
        cls.def_property_readonly(
            "report", [](const ContactSensorRecord& r) { return r.sensor; },
            "ContactSensorReport: Which quantities it reports.");
        cls.def_property_readonly(
            "reduce", [](const ContactSensorRecord& r) { return kReduces[static_cast<size_t>(r.sensor.reduce)]; },
            "str: \"none\", \"mindist\", \"maxforce\" or \"netforce\".");
        cls.def_property_readonly(
            "max_num", [](const ContactSensorRecord& r) { return r.sensor.max_num; },
            "int: The most contacts it reports.");
    } else if (name == "TouchLowSensor") {
        auto cls = record_class<TouchSensorRecord>(low, "TouchLowSensor", "A touch sensor's volume and colliders.");
        named(cls);
        cls.def_property_readonly(
            "loc", [](const TouchSensorRecord& r) { return r.location; }, "SiteLocation: Where the volume sits.");
        cls.def_property_readonly(
            "shape",
            [](const TouchSensorRecord& r) {
                // In the order of the shape enumeration, whose numeric value is the index: value 3
                // reads "box".
                static constexpr const char* kShapes[] = {"sphere", "capsule", "cylinder", "box"};
                return model::SiteShape{kShapes[static_cast<size_t>(r.shape)]};
            },
            "SiteShape: The volume's shape.");
        // The list has three entries whatever the shape is, because the record holds a fixed array
        // of three.
        cls.def_property_readonly(
            "size", [](const TouchSensorRecord& r) { return std::vector<float>(r.size.begin(), r.size.end()); },
            "list[float]: The volume's size parameters.");
        cls.def_property_readonly(
            "colliders", [](const TouchSensorRecord& r) { return r.colliders; },
            "list[int]: The colliders it monitors.");
    } else {
        return false;
    }
    return true;
}

void add_sensor_tables(py::class_<LowSceneModel, std::shared_ptr<LowSceneModel>>& cls) {
    // site_sensors already takes a model and returns the records, so it is passed directly where
    // the other tables need a lambda around each_sensor.
    table(cls, "low_site_sensors", &site_sensors,
          "list[SiteLowSensor]: The frame sensors and accelerometers, in sensor order.");
    table(
        cls, "low_subtree_sensors",
        [](const velorin_core::model::Model& model) {
            std::vector<SubtreeSensorRecord> records;
            // The visitor may capture records by reference because each_sensor calls it before
            // returning and does not keep it.
            each_sensor<sensors::subtree::SubtreeSensorBatch>(
                model, "missing subtree sensor batch", [&](std::string name, const sensors::subtree::SubtreeSensor& s) {
                    records.push_back(
                        {std::move(name), s.link, s.reference, {kSubtreeTypes[static_cast<size_t>(s.quantity)]}});
                });
            return records;
        },
        "list[SubtreeLowSensor]: The subtree sensors, in sensor order.");
    table(
        cls, "low_joint_sensors",
        [](const velorin_core::model::Model& model) {
            std::vector<JointSensorRecord> records;
            each_sensor<sensors::joint::JointSensorBatch>(
                model, "missing joint sensor batch", [&](std::string name, const sensors::joint::JointSensor& s) {
                    // Two outcomes are told apart: a quantity other than Position is labelled
                    // "jointvel".
                    const char* type = s.quantity == sensors::joint::JointQuantity::Position ? "jointpos" : "jointvel";
                    records.push_back({std::move(name), s.joint, {type}});
                });
            return records;
        },
        "list[JointLowSensor]: The joint sensors, in sensor order.");
    table(
        cls, "low_contact_sensors",
        [](const velorin_core::model::Model& model) {
            std::vector<ContactSensorRecord> records;
            each_sensor<sensors::contact::ContactSensorBatch>(
                model, "missing contact sensor batch", [&](std::string name, const sensors::contact::ContactSensor& s) {
                    // s refers to the model's own sensor, and the braces copy it, so the record
                    // does not point into the batch.
                    records.push_back({std::move(name), s});
                });
            return records;
        },
        "list[ContactLowSensor]: The contact sensors, in sensor order.");
    table(
        cls, "low_touch_sensors",
        [](const velorin_core::model::Model& model) {
            std::vector<TouchSensorRecord> records;
            each_sensor<sensors::touch::TouchSensorBatch>(
                model, "missing touch sensor batch", [&](std::string name, const sensors::touch::TouchSensor& s) {
                    records.push_back({std::move(name), s.location, s.shape, s.size, s.colliders});
                });
            return records;
        },
        "list[TouchLowSensor]: The touch sensors, in sensor order.");
    cls.def(
        "get_sensor_frames",
        [](const LowSceneModel& self) {
            // Held until the frames have been copied into the return value, so that the model is
            // marked as being read during the copy. Dropping it earlier would leave the copy
            // uncovered.
            internal::borrow::SharedBorrow reading(self.scene->flag);
            return self.scene->model.get<SensorModel>().frames;
        },
        "get_sensor_frames($self)\n--\n\nThe sensor frames that site sensors refer to, in frame order.");
}

}  // namespace velorin_py::low
