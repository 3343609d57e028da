"""Every getter that reads what forward kinematics or a step stores, on worlds
that are new (one and a batch), reset, run through forward kinematics, stepped
and reset after a step: it answers, or raises the RuntimeError that says what
the world still needs; never a panic."""

import numpy as np
import pytest

import velorin
from velorin import SceneData, ik, low, osc
from velorin import query as q

ARM = """<mujoco><worldbody>
  <geom name="floor" type="plane" size="5 5 0.1"/>
  <camera name="eye" pos="0 -3 1" xyaxes="1 0 0 0 0 1"/>
  <body name="a" pos="0 0 0.5"><joint name="j1" type="hinge" axis="0 1 0"/>
    <geom name="ga" type="capsule" fromto="0 0 0 0 0 0.3" size="0.02"/>
    <body name="b" pos="0 0 0.3"><joint name="j2" type="hinge" axis="0 1 0"/>
      <geom name="gb" type="capsule" fromto="0 0 0 0 0 0.3" size="0.02"/>
      <site name="tip" pos="0 0 0.3"/><camera name="hand" pos="0 0 0.3"/></body></body>
  <body name="ball" pos="1 0 0.3"><freejoint/><geom name="gball" type="sphere" size="0.1"/><site name="on_ball"/></body>
  <site name="fixed" pos="0 0 2"/>
</worldbody>
<actuator><position name="p1" joint="j1" kp="10"/></actuator>
<sensor><framepos name="tip_pos" objtype="site" objname="tip"/><touch name="touch" site="on_ball"/>
  <subtreecom name="arm_com" body="a"/></sensor>
</mujoco>"""

AXES = "the world has been neither stepped nor run through forward kinematics and holds no dof axes yet"
MASS = "the world has never been stepped and holds no mass matrix yet"


@pytest.fixture(scope="module")
def arm():
    model = velorin.load_mjcf_str(ARM)
    model.reports.contact_forces = True
    low.enable_immediate_raycast(model)
    return model


def new_batch(model):
    return SceneData(model, [3])


def reset_new(model):
    data = SceneData(model, [3])
    data.reset(model)
    return data


def forward(model):
    data = SceneData(model, [3])
    model.forward_kinematic(data)
    return data


def stepped(model):
    data = SceneData(model, [3])
    model.step(data)
    return data


def stepped_and_reset(model):
    data = stepped(model)
    data.reset(model)
    return data


# (world, what it holds): "axes" after forward kinematics, "step" after a step
# as well; a world reset after a step holds what its step stored, or nothing
# when a reset gives a new world ("either").
WORLDS = [
    ("new world", lambda model: SceneData(model), ()),
    ("new batch", new_batch, ()),
    ("reset new batch", reset_new, ()),
    ("forward kinematics", forward, ("axes",)),
    ("stepped", stepped, ("axes", "step")),
    ("stepped and reset", stepped_and_reset, "either"),
]


def chain(model):
    return ik.IkChain(model, "b")


def rows(data, *values):
    """Each value as one row per selected world."""
    return [np.tile(np.asarray(v, np.float32), data.shape + (1,)) for v in values]


# (getter, what it reads: None for poses, velocities and values that every
# world holds, "axes" for the Jacobians, "step" for the mass matrix).
GETTERS = [
    ("Link.get_pose", lambda m, d: m.get_link("b").get_pose(d), None),
    ("SceneModel.get_link_poses", lambda m, d: m.get_link_poses(d), None),
    ("SceneModel.get_link_velocities", lambda m, d: m.get_link_velocities(d), None),
    ("SceneModel.get_link_states", lambda m, d: m.get_link_states(d), None),
    ("SceneModel.get_link_net_contact_forces", lambda m, d: m.get_link_net_contact_forces(d), None),
    ("Geom.get_pose", lambda m, d: m.get_geom("gb").get_pose(d), None),
    ("Geom.get_linear_velocity", lambda m, d: m.get_geom("gb").get_linear_velocity(d), None),
    ("Geom.get_angular_velocity", lambda m, d: m.get_geom("gb").get_angular_velocity(d), None),
    ("Geom.get_world_aabb", lambda m, d: m.get_geom("gb").get_world_aabb(d), None),
    ("Site.get_pose", lambda m, d: m.get_site("tip").get_pose(d), None),
    ("Site.get_rotation_mat", lambda m, d: m.get_site("tip").get_rotation_mat(d), None),
    ("Site.get_jacobian", lambda m, d: m.get_site("tip").get_jacobian(d), "axes"),
    ("Site.get_jacobian of a free body", lambda m, d: m.get_site("on_ball").get_jacobian(d), "axes"),
    ("Site.get_jacobian in the world", lambda m, d: m.get_site("fixed").get_jacobian(d), None),
    ("SceneModel.get_camera_poses", lambda m, d: m.get_camera_poses(d), None),
    ("SceneModel.get_sensor_values", lambda m, d: m.get_sensor_values(["tip_pos", "touch", "arm_com"], d), None),
    ("ContactQuery.num_contacts", lambda m, d: m.get_contact_query(d).num_contacts, None),
    ("QueryPlan.execute", lambda m, d: m.compile_query({
        "site": q.SitePosition(["tip"]), "geom": q.GeomLinearVelocity(["gb"]), "force": q.LinkNetContactForces(["a"]),
    }).allocate(d).execute(d), None),
    ("raycast_closest", lambda m, d: [low.raycast_closest(m, d, low.RaycastInfo(low.Ray([0, 0, 3], [0, 0, -1])), k)
                                      for k in range(d.shape[0] if d.shape else 1)], "axes"),
    ("IkChain.get_end_effector_pose", lambda m, d: chain(m).get_end_effector_pose(d), None),
    ("IkChain.get_end_effector_vel", lambda m, d: chain(m).get_end_effector_vel(d), None),
    ("IkChain.get_end_effector_jac", lambda m, d: chain(m).get_end_effector_jac(d), "axes"),
    ("IkChain.get_end_point_jac", lambda m, d: chain(m).get_end_point_jac(d, [0, 0, 0.1]), "axes"),
    ("IkChain.get_inertia_matrix", lambda m, d: chain(m).get_inertia_matrix(d), "step"),
    ("IkChain.get_bias_force", lambda m, d: chain(m).get_bias_force(d), "step"),
    ("DlsSolver.solve", lambda m, d: ik.DlsSolver().solve(chain(m), d, [0.1, 0, 0.9, 0, 0, 0, 1]), None),
    ("OscSolver.solve", lambda m, d: osc.OscSolver().solve(chain(m), *rows(d, [0, 0, 1], [0, 0, 0], [0, 0]), d),
     "step"),
]

# What a getter that needs more than the world holds raises; a ray cast needs
# the broad phase of a step or forward-kinematics run.
NEEDS = {"axes": AXES, "step": MASS}
RAYCAST = "immediate raycast requires BroadPhaseModel::report_flags.workspace = true and a completed BroadPhase stage"


@pytest.mark.parametrize("world, make, holds", WORLDS, ids=[w[0] for w in WORLDS])
@pytest.mark.parametrize("getter, call, needs", GETTERS, ids=[g[0] for g in GETTERS])
def test_a_getter_answers_or_says_what_the_world_needs(arm, world, make, holds, getter, call, needs):
    data = make(arm)
    message = RAYCAST if getter == "raycast_closest" else NEEDS.get(needs)
    if needs is None or (holds != "either" and needs in holds):
        call(arm, data)
        return
    try:
        call(arm, data)
    except RuntimeError as raised:
        assert type(raised).__name__ == "RuntimeError", raised
        assert str(raised) == message
        return
    assert holds == "either", f"{getter} answered on a {world}"


def test_jacobians_of_a_new_world_read_after_forward_kinematics(arm):
    # The refusal changes nothing: the same worlds answer once forward
    # kinematics has run, with the tip 0.6 above the shared hinge axis.
    data = SceneData(arm, [2])
    for call in (lambda: arm.get_site("tip").get_jacobian(data), lambda: chain(arm).get_end_effector_jac(data)):
        with pytest.raises(RuntimeError, match=f"^{AXES}$"):
            call()
    arm.forward_kinematic(data)
    expected = np.zeros((2, 6, 2), np.float32)
    expected[:, 1, :] = 1  # both hinges turn about y
    expected[:, 3, :] = [0.6, 0.3]  # the tip 0.6 and 0.3 above j1 and j2 moves along +x
    np.testing.assert_allclose(chain(arm).get_end_point_jac(data, [0, 0, 0.3]), expected, atol=1e-6)
    # The site's columns run from its own link's dof (j2) to its ancestors' (j1).
    np.testing.assert_allclose(arm.get_site("tip").get_jacobian(data), expected[:, :, ::-1], atol=1e-6)
    # One world of a batch reached by forward kinematics is not enough for the batch; it reads on its own.
    fresh = SceneData(arm, [2])
    arm.forward_kinematic(fresh[1])
    with pytest.raises(RuntimeError, match=f"^{AXES}$"):
        chain(arm).get_end_effector_jac(fresh)
    assert chain(arm).get_end_effector_jac(fresh[1]).shape == (6, 2)
