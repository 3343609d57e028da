"""A user's mistake in an argument of any Python entry that takes an array or
an index: the Python exception a user expects, with its text, raised before
anything is written, so every world and every array the caller passed is
unchanged bit for bit. PanicException stands for broken invariants only."""

import re

import numpy as np
import pytest

import velorin

SCENE = """<mujoco>
<asset>
  <hfield name="terrain" nrow="2" ncol="3" size="1 1 1 0.1" elevation="0 0 0 0 1 0"/>
</asset>
<worldbody>
  <geom name="ground" type="hfield" hfield="terrain"/>
  <body name="a" pos="0 0 0.5"><freejoint/><geom name="a_geom" type="sphere" size="0.1" mass="1"/></body>
  <body name="m" mocap="true" pos="0 2 1"><geom type="sphere" size="0.05" contype="0" conaffinity="0"/></body>
  <body name="arm" pos="0 -2 1">
    <joint name="hinge" type="hinge" axis="0 1 0"/>
    <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.05" mass="1" contype="0" conaffinity="0"/>
    <body name="ball_link" pos="0.5 0 0">
      <joint name="ball" type="ball"/>
      <geom type="sphere" size="0.05" pos="0.1 0 0" mass="0.5" contype="0" conaffinity="0"/>
    </body>
  </body>
</worldbody>
<actuator>
  <motor name="mo" joint="hinge"/>
  <position name="p" joint="hinge" kp="10"/>
</actuator>
</mujoco>"""

WORLDS = 3


@pytest.fixture(scope="module")
def model():
    return velorin.load_mjcf_str(SCENE)


@pytest.fixture
def data(model):
    data = velorin.SceneData(model, [WORLDS])
    # Worlds that differ from each other and from a new world.
    data.set_dof_vel(np.arange(WORLDS * model.num_dof_vel, dtype=np.float32).reshape(WORLDS, -1) * 0.01)
    data.actuator_ctrls = np.arange(WORLDS * 2, dtype=np.float32) + 1
    model.step(data)
    return data


def snapshot(model, data):
    """Everything of every world a refused call could have written."""
    return [
        data.dof_pos, data.dof_vel, data.actuator_ctrls, data.low.dof_velocities,
        model.get_link_poses(data), model.get_gravity_override(data),
        model.links[1].get_mass_override(data), model.geoms[1].get_size_override(data),
        model.get_joint("hinge").get_armature_override(data), model.get_joint("ball").get_frictionloss_override(data),
    ]


def f32(*shape, fill=0.0):
    return np.full(shape, fill, np.float32)


def nan_at(array, index):
    array = array.copy()
    array.flat[index] = np.nan
    return array


def strided(*shape):
    """float32 of this shape but neither C- nor Fortran-contiguous."""
    return np.zeros((*shape[:-1], shape[-1] * 2), np.float32)[..., ::2]


def set_ctrls(model, data, value):
    data.actuator_ctrls = value


def set_low_velocities(model, data, value):
    data.low.dof_velocities = value


def body(name):
    return lambda model: model.get_body(name)


def write_row(source, good, bad):
    """A compiled write of `good` in every world but world 1, which gets `bad`."""
    def call(model, data):
        program = model.compile_write({"r": source}).allocate(data)
        program["r"][:] = good
        program["r"][1] = bad
        program.execute(data)
    return call


def out_of(shape, dtype=np.float32):
    return np.full(shape, 7, dtype)


# A valid row of positions: the free body, the hinge, the ball.
POS = np.float32([0, 0, 0.5, 0, 0, 0, 1, 0, 0, 0, 0, 1])

# (id, call(model, data, *arrays), arrays, exception, the text as a regular expression).
# nv = 6 + 1 + 3 = 10, nq = 7 + 1 + 4 = 12, two actuators, WORLDS worlds.
CASES = [
    # SceneData: the flat controls, the shaped state setters, indices.
    ("ctrls one row", set_ctrls, [f32(2)], ValueError, r"^ParallelZip: inconsistent length 3 != 1$"),
    ("ctrls not whole rows", set_ctrls, [f32(7)], ValueError, r"^ data length 7 is not divisible by chunk size 2$"),
    ("ctrls transposed", set_ctrls, [f32(2, 3)], ValueError,
     r"^Invalid array shape: \[2, 3\]\. Expected shape: \[3, 2\]\.$"),
    ("ctrls nan", set_ctrls, [nan_at(f32(3, 2), 4)], ValueError, r"^value\[4\] is nan, not a finite number$"),
    ("ctrls uint8", set_ctrls, [np.zeros(6, np.uint8)], TypeError,
     r"^argument 'value': Expected a numpy array of floats\. got <class 'numpy\.ndarray'>$"),
    ("dof_vel rows", lambda m, d, v: d.set_dof_vel(v), [f32(2, 10)], ValueError,
     r"^Invalid array shape: \[2, 10\]\. Expected shape: \[3, \[10\]\] or \[10\]\.$"),
    ("dof_vel length", lambda m, d, v: d.set_dof_vel(v), [f32(9)], ValueError,
     r"^Invalid array shape: \[9\]\. Expected shape: \[10\]\.$"),
    ("dof_vel nan", lambda m, d, v: d.set_dof_vel(v), [nan_at(f32(3, 10), 13)], ValueError,
     r"^dof_vel\[13\] is nan, not a finite number$"),
    ("dof_vel complex", lambda m, d, v: d.set_dof_vel(v), [np.zeros(10, np.complex64)], TypeError,
     r"^argument 'dof_vel': must be real number, not complex$"),
    ("dof_vel shape before layout", lambda m, d, v: d.set_dof_vel(v), [strided(9)], ValueError,
     r"^Invalid array shape: \[9\]"),
    ("dof_vel layout", lambda m, d, v: d.set_dof_vel(v), [strided(10)], TypeError,
     r"^The given array is not contiguous$"),
    ("dof_pos complex", lambda m, d, v: d.set_dof_pos(v, m), [np.zeros(12, complex)], TypeError,
     r"^argument 'dof_pos': must be real number, not complex$"),
    ("ctrl numpy complex", lambda m, d: m.actuators[0].set_ctrl(d, [np.complex64(1j)] * 3), [], TypeError,
     r"^argument 'ctrl': must be real number, not complex$"),
    ("dof_pos not numbers", lambda m, d: d.set_dof_pos([1, "a"] + [0] * 10, m), [], ValueError,
     r"^could not convert string to float: 'a'$"),
    ("dof_pos nan", lambda m, d, v: d.set_dof_pos(v, m), [nan_at(POS, 1)], ValueError, r"^dof_pos\[1\] is nan, not a finite number$"),
    ("reset nan", lambda m, d, p, v: d.reset(m, p, v), [POS, nan_at(f32(10), 2)], ValueError,
     r"^reset dof_vel\[2\] is nan, not a finite number$"),
    ("low velocities rows", set_low_velocities, [f32(20)], ValueError, r"^ParallelZip: inconsistent length 3 != 2$"),
    ("low positions rows", lambda m, d, v: d.low.set_dof_positions_unchecked(v), [f32(12, 2)], ValueError,
     r"^ParallelZip: inconsistent length 3 != 2$"),
    ("index numpy bool", lambda m, d: d[np.True_], [], TypeError, r"^invalid index type$"),
    ("index past the worlds", lambda m, d: d[WORLDS], [], IndexError, r"^world index out of range$"),
    ("data not SceneData", lambda m, d: m.actuators[0].set_ctrl(1, 1.0), [], TypeError,
     r"^argument 'data': 'int' object cannot be converted to 'SceneData'$"),
    # Element setters by the flat rule.
    ("body dof_vel count", lambda m, d, v: m.get_body("arm").set_dof_vel(d, v), [f32(4 * WORLDS + 1)], ValueError,
     r"^ data length 13 is not divisible by chunk size 4$"),
    ("body dof_vel rows", lambda m, d, v: m.get_body("arm").set_dof_vel(d, v), [f32(8)], ValueError,
     r"^ParallelZip: inconsistent length 3 != 2$"),
    ("body dof_pos nan", lambda m, d, v: m.get_body("a").set_dof_pos(d, v), [nan_at(np.tile(POS[:7], 3), 9)],
     ValueError, r"^invalid dof pos format for body dof_pos\[2\] is nan, not a finite number$"),
    ("body dof_pos quaternion", lambda m, d, v: m.get_body("arm").set_dof_pos(d, v),
     [np.tile(np.float32([0, 0, 0, 0, 2]), 3)], ValueError, r"^invalid dof pos format for body"),
    ("body without actuators", lambda m, d: m.get_body("m").set_actuator_ctrls(d, [1.0, 2.0]), [], ValueError,
     r"^assertion failed: chunk_size > 0$"),
    ("body ctrls nan", lambda m, d, v: m.get_body("arm").set_actuator_ctrls(d, v), [nan_at(f32(3, 2), 5)],
     ValueError, r"^ctrls\[5\] is nan, not a finite number$"),
    ("mocap nan", lambda m, d, v: m.get_body("m").mocap.set_pose(d, v),
     [nan_at(np.tile(np.float32([0, 0, 0, 0, 0, 0, 1]), 3), 0)], ValueError, r"^pose\[0\] is nan"),
    ("mocap count", lambda m, d, v: m.get_body("m").mocap.set_pose(d, v), [f32(14)], ValueError,
     r"^ParallelZip: inconsistent length 3 != 2$"),
    ("joint nan", lambda m, d, v: m.get_joint("hinge").set_dof_pos(d, v), [np.float32([0, np.nan, 0])],
     ValueError, r"^position\[1\] is nan, not a finite number$"),
    ("joint ball quaternion", lambda m, d, v: m.get_joint("ball").set_dof_pos(d, v), [f32(3, 4)], ValueError,
     r"^assertion failed: \(q\.magnitude_squared\(\) - 1\.0\)\.abs\(\) < 1e-6$"),
    ("joint rows", lambda m, d, v: m.get_joint("ball").set_dof_vel(d, v), [f32(2, 3)], ValueError,
     r"^ParallelZip: inconsistent length 3 != 2$"),
    ("floating base nan", lambda m, d, v: m.floating_bases[0].set_translation(d, v), [nan_at(f32(3, 3), 8)],
     ValueError, r"^translation\[8\] is nan"),
    ("floating base rows", lambda m, d, v: m.floating_bases[0].set_translation(d, v), [f32(3)], ValueError,
     r"^ParallelZip: inconsistent length 3 != 1$"),
    # Read in the call's body, not by the argument's conversion: no argument name.
    ("floating base uint8", lambda m, d, v: m.floating_bases[0].set_translation(d, v), [np.zeros(9, np.uint8)],
     TypeError, r"^Expected a numpy array of floats\. got <class 'numpy\.ndarray'>$"),
    # A str is no run of numbers, whatever its length: refused under the argument's name.
    *[("%s str" % name, call, [], TypeError, r"^argument '%s': Can't extract `str` to `Vec`$" % argument)
      for name, argument, call in [
          ("floating base translation", "translation", lambda m, d: m.floating_bases[0].set_translation(d, "123")),
          ("floating base rotation", "quat", lambda m, d: m.floating_bases[0].set_rotation(d, "1234")),
          ("floating base linear velocity", "vel",
           lambda m, d: m.floating_bases[0].set_global_linear_velocity(d, "x")),
          ("floating base global angular velocity", "vel",
           lambda m, d: m.floating_bases[0].set_global_angular_velocity(d, "x")),
          ("floating base local angular velocity", "vel",
           lambda m, d: m.floating_bases[0].set_local_angular_velocity(d, "")),
          ("mocap pose", "pose", lambda m, d: m.get_body("m").mocap.set_pose(d, "1234567")),
          ("body dof velocities", "dof_vel", lambda m, d: m.get_body("arm").set_dof_vel(d, "x")),
      ]],
    # Element setters by the shaped rule.
    ("ctrl rows", lambda m, d, v: m.actuators[0].set_ctrl(d, v), [f32(2)], ValueError,
     r"^Invalid array shape: \[2\]\. Expected shape: \[3, \[\]\] or \[\]\.$"),
    ("ctrl nan", lambda m, d, v: m.actuators[0].set_ctrl(d, v), [np.float32([1, np.nan, 2])], ValueError,
     r"^ctrl\[1\] is nan, not a finite number$"),
    ("ctrl not numbers", lambda m, d: m.actuators[0].set_ctrl(d, [1, "a", 2]), [], ValueError,
     r"^could not convert string to float: 'a'$"),
    ("ctrl shape before layout", lambda m, d, v: m.actuators[0].set_ctrl(d, v), [strided(2)], ValueError,
     r"^Invalid array shape: \[2\]\."),
    ("force nan", lambda m, d, v: m.links[1].add_external_force(d, v), [nan_at(f32(3), 1)], ValueError,
     r"^force\[1\] is nan, not a finite number$"),
    ("torque rows", lambda m, d, v: m.links[1].add_external_torque(d, v), [f32(2, 3)], ValueError,
     r"^Invalid array shape: \[2, 3\]\. Expected shape: \[3, \[3\]\] or \[3\]\.$"),
    ("mass override rows", lambda m, d, v: m.links[1].set_mass_override(d, v), [f32(4)], ValueError,
     r"^Invalid array shape: \[4\]\. Expected shape: \[3, \[\]\] or \[\]\.$"),
    # Overrides: one value, or one per world matched by the loop.
    ("armature override rows", lambda m, d, v: m.get_joint("hinge").set_armature_override(d, v), [f32(2)],
     ValueError, r"^ParallelZip: inconsistent length 3 != 2$"),
    ("friction loss override rows", lambda m, d, v: m.get_joint("ball").set_frictionloss_override(d, v), [f32(4)],
     ValueError, r"^ParallelZip: inconsistent length 3 != 4$"),
    ("armature override of a row each", lambda m, d, v: m.get_joint("hinge").set_armature_override(d, v),
     [f32(3, 1)], ValueError, r"^Invalid array shape: \[3, 1\]\. Expected shape: \[N, \[\]\]\.$"),
    ("armature override on one world", lambda m, d, v: m.get_joint("hinge").set_armature_override(d[0], v),
     [f32(1)], ValueError, r"^Invalid array shape: \[1\]\. Expected shape: \[\]\.$"),
    ("armature override not a number", lambda m, d: m.get_joint("hinge").set_armature_override(d, "x"), [],
     TypeError, r"^argument 'armature': could not convert string to float: 'x'$"),
    ("friction loss override not numbers", lambda m, d: m.get_joint("ball").set_frictionloss_override(d, [1, "a", 2]),
     [], TypeError, r"^argument 'frictionloss': could not convert string to float: 'a'$"),
    ("armature override layout", lambda m, d, v: m.get_joint("ball").set_armature_override(d, v), [strided(3)],
     TypeError, r"^The given array is not contiguous$"),
    ("size override layout", lambda m, d, v: m.geoms[1].set_size_override(d, v), [strided(3, 1)], TypeError,
     r"^The given array is not contiguous$"),
    ("gravity nan", lambda m, d, v: m.set_gravity_override(d, v), [nan_at(f32(3), 2)], ValueError, r"gravity"),
    ("gravity rows", lambda m, d, v: m.set_gravity_override(d, v), [f32(2, 3)], ValueError,
     r"^Invalid array shape: \[2, 3\]\. Expected shape: \[3, \[3\]\] or \[3\]\.$"),
    # Outputs: every one checked before any is written.
    ("link states one bad out", lambda m, d, p, q, v: m.get_link_states(d, out_pos=p, out_quat=q, out_linvel=v),
     [out_of((3, 4, 3)), out_of((3, 4, 3)), out_of((3, 4, 3))], ValueError,
     r"^output array shape \[3, 4, 3\] does not match expected shape \[3, 4, 4\]$"),
    ("link poses dtype", lambda m, d, o: m.get_link_poses(d, out=o), [out_of((3, 4, 7), np.float64)], TypeError,
     r"^output array dtype float64 does not match expected dtype float32$"),
    ("link poses not an array", lambda m, d: m.get_link_poses(d, out=[0.0] * 84), [], TypeError,
     r"^argument 'out': 'list' object cannot be converted to 'PyArray<T, D>'$"),
    ("aabb shape", lambda m, d, o: m.geoms[1].get_world_aabb(d, out=o), [out_of((3, 6))], ValueError,
     r"^output array shape \[3, 6\] does not match expected shape \[3, 2, 3\]$"),
    ("height out not an array", lambda m, d, xy: m.geoms[0].sample_height(d, xy, out=1.0), [f32(4, 2)], TypeError,
     r"^argument 'out': 'float' object cannot be converted to 'PyArray<T, D>'$"),
    ("height xy shape before layout", lambda m, d, xy: m.geoms[0].sample_height(d, xy), [strided(4, 3)],
     ValueError, r"^xy must have shape \(\.\.\., 2\)$"),
    ("height out shape", lambda m, d, xy, o: m.geoms[0].sample_height(d, xy, out=o), [f32(4, 2), out_of((3, 3))],
     ValueError, r"^output array shape \[3, 3\] does not match expected shape \[3, 4\]$"),
    # Compiled queries and writes.
    ("query env id", lambda m, d: m.compile_query({"r": velorin.query.LinkRotation()}).allocate(d).execute(
        d, env_ids=[WORLDS]), [], ValueError, r"^env_id 3 is out of range \(3 envs\)$"),
    ("write env id", lambda m, d: m.compile_write({"p": velorin.write.BodyPosition(["a"])}).allocate(d).execute(
        d, env_ids=[-1]), [], ValueError, r"^env_id must be non-negative: -1$"),
    ("write position nan", write_row(velorin.write.BodyPosition(["a"]), [0, 0, 1], [0, np.inf, 1]), [],
     ValueError, r"^write field 'r' row 1 value 1: inf is not a finite number$"),
    ("write controls nan", write_row(velorin.write.ActuatorCtrls(), [1, 2], [np.nan, 2]), [],
     ValueError, r"^write field 'r' row 1 value 0: nan is not a finite number$"),
    # Indices of elements and worlds.
    ("link index", lambda m, d: m.get_link_poses(d, indices=np.array([9])), [], ValueError,
     r"^link index 9 is out of range \(num_links = 4\)$"),
    ("ray world", lambda m, d: velorin.low.raycast_closest(m, d, velorin.low.RaycastInfo(
        velorin.low.Ray([0, 0, 2], [0, 0, -1])), world_index=WORLDS), [], IndexError, r"out of range"),
    ("ray origin nan", lambda m, d: velorin.low.Ray([0, np.nan, 2], [0, 0, -1]), [], ValueError,
     r"^ray origin must be finite$"),
    ("ray max distance nan", lambda m, d: velorin.low.RaycastInfo(velorin.low.Ray([0, 0, 2], [0, 0, -1]), np.nan),
     [], ValueError, r"^max_distance must be a number, not NaN$"),
    ("contacting geom", lambda m, d: m.get_contact_query(d[0]).contacting_geoms(5), [], ValueError,
     r"^geom index out of range: 5$"),
    ("contacting geom numpy bool", lambda m, d: m.get_contact_query(d[0]).contacting_geoms(np.True_), [],
     TypeError, r"^geom must be a Geom object, index or name$"),
    # Contact queries.
    ("pairs out of range", lambda m, d, p: m.get_contact_query(d).is_colliding(p),
     [np.array([[0, 5]], np.uint32)], IndexError, r"^geometry index 5 out of range \(5 geometries\)$"),
    ("pairs int64", lambda m, d, p: m.get_contact_query(d).is_colliding(p), [np.zeros((2, 2), np.int64)],
     TypeError, r"^Expected a numpy array of u32\. got <class 'numpy\.ndarray'>\[int64\]$"),
    ("pairs not 2d", lambda m, d, p: m.get_contact_query(d).is_colliding(p), [np.zeros(3, np.uint32)],
     ValueError, r"^geom_pairs must be a 2D array, got shape \[3\]$"),
    ("pair of one geometry", lambda m, d, p: m.get_contact_query(d).is_colliding(p),
     [np.array([[0, 1], [1, 1]], np.uint32)], ValueError, r"^OrderedPair cannot have the same indices$"),
]


@pytest.mark.parametrize("name, call, arrays, error, text", CASES, ids=[case[0] for case in CASES])
def test_a_refused_argument_changes_nothing(model, data, name, call, arrays, error, text):
    before = snapshot(model, data)
    given = [array.copy() for array in arrays]
    with pytest.raises(error) as raised:
        call(model, data, *arrays)
    assert type(raised.value).__name__ != "PanicException"
    assert re.search(text, str(raised.value)), str(raised.value)
    for old, new in zip(before, snapshot(model, data)):
        assert old.tobytes() == new.tobytes()
    for old, new in zip(given, arrays):
        assert old.tobytes() == new.tobytes()


def test_values_numpy_reads_as_numbers_are_converted(model, data):
    motor = model.actuators[0]
    motor.set_ctrl(data, "5")
    np.testing.assert_array_equal(motor.get_ctrl(data), [5.0] * WORLDS)
    # A Fortran-ordered input gives the rows of its C-ordered copy.
    rows = np.asfortranarray(np.arange(WORLDS * 10, dtype=np.float32).reshape(WORLDS, 10))
    data.set_dof_vel(rows)
    np.testing.assert_array_equal(data.dof_vel, np.ascontiguousarray(rows))
    # A value of no actuators is empty and writes nothing.
    model.get_body("m").set_actuator_ctrls(data, [])


def test_a_mask_of_numpy_bools_still_selects(data):
    assert data[np.array([True, False, True])].shape == (2,)
    assert data[[np.True_, np.False_]].shape == (1,)


@pytest.fixture(scope="module")
def app(model):
    app = velorin.render.RenderApp(headless=True)
    app.launch(model, batch=WORLDS)
    yield app
    app.close()


@pytest.mark.parametrize("poses, text", [
    (np.zeros((WORLDS, 2, 7), np.float32), r"^poses must have second dimension of size 4, got 2$"),
    (np.zeros((WORLDS, 4, 7)), r"^data must be a SceneData or a 3D numpy array of the real dtype"),
], ids=["link count", "dtype"])
def test_a_refused_render_sync_changes_nothing(model, data, app, poses, text):
    before, given = snapshot(model, data), poses.copy()
    with pytest.raises(velorin.render.InvalidArgumentError, match=text):
        app.sync(poses)
    assert all(old.tobytes() == new.tobytes() for old, new in zip(before, snapshot(model, data)))
    assert given.tobytes() == poses.tobytes()
    app.sync(data)  # the app still takes the worlds


@pytest.mark.parametrize("argument, call", [
    ("batch", lambda model, data: velorin.SceneData(model, [-1])),
    ("n", lambda model, data: model.step_n(data, -1)),
    ("max_iter", lambda model, data: velorin.ik.DlsSolver(max_iter=-1)),
    ("max_iter", lambda model, data: velorin.ik.GaussNewtonSolver(max_iter=-2)),
    ("num_threads", lambda model, data: velorin.init_thread_pool(num_threads=-1)),
])
def test_a_negative_count_is_a_value_error_naming_its_argument(model, data, argument, call):
    # Also an OverflowError, as it was: out of the unsigned range.
    for error in (ValueError, OverflowError):
        with pytest.raises(error, match=f"^argument '{argument}': can't convert negative int to unsigned$"):
            call(model, data)


# A str may hold a lone surrogate, which has no UTF-8 form: every entry that
# reads a text says so, naming its argument (it used to be pybind11's
# "Unable to cast Python instance to C++ type" or its list of signatures).
LONE_SURROGATE = "a\ud800b"


@pytest.mark.parametrize("argument, call", [
    ("mjcf", lambda m: velorin.load_mjcf_str(f"<mujoco model='{LONE_SURROGATE}'/>")),
    ("string", lambda m: velorin.kvr.from_str(f"<mujoco model='{LONE_SURROGATE}'/>")),
    ("format", lambda m: velorin.kvr.from_str("<mujoco/>", LONE_SURROGATE)),
    ("name", lambda m: m.get_link_index(LONE_SURROGATE)),
    ("name", lambda m: m.get_joint_index(LONE_SURROGATE)),
    ("arg", lambda m: m.get_geom(LONE_SURROGATE)),
    ("arg", lambda m: m.get_hfield(LONE_SURROGATE)),
    ("end_link", lambda m: velorin.ik.IkChain(m, LONE_SURROGATE)),
])
def test_a_text_that_is_not_utf8_is_a_value_error_naming_its_argument(model, argument, call):
    with pytest.raises(ValueError, match=f"^argument '{argument}': the text is not valid UTF-8: 'utf-8' codec "
                                         r"can't encode character '\\ud800' in position \d+: surrogates not allowed$"):
        call(model)


def test_a_scene_field_that_is_not_utf8_names_its_field():
    world = velorin.kvr.from_str("<mujoco/>")
    with pytest.raises(TypeError, match=r"^\$\.name: ValueError: the text is not valid UTF-8: .*surrogates not allowed$"):
        world.name = LONE_SURROGATE


# A path holding a NUL: the file calls end it there, so "real.xml\0junk"
# used to load real.xml. Every entry that takes a path refuses it before it
# reads or writes anything, as Python's open() does (the IBL bake's panorama
# path is refused by the baker, test_bake_ibl).
NUL_PATH = "real.xml\0junk"


@pytest.mark.parametrize("argument, call", [
    ("path", lambda p: velorin._load_model_from_mjcf_urdf_file(p)),
    ("path", lambda p: velorin._load_model_from_mjcf_urdf_file(p.encode())),
    ("path", lambda p: velorin.kvr._from_mjcf_urdf_file(p)),
    ("file_path", lambda p: velorin.kvr.from_str("<mujoco/>", file_path=p)),
    ("file_path", lambda p: velorin.kvr.from_msgpack(b"\x80", p)),
    ("output_path", lambda p: velorin._bake_ibl_map("real.xml", p)),
    ("path", lambda p: velorin.coacd.decompose(p)),
    ("output", lambda p: velorin.coacd.decompose("real.xml", output=p)),
    ("script_path", lambda p: velorin._run_with_render_main_thread(p, [])),
    ("path", lambda p: velorin.kvr.MeshSource.path(p)),
    ("path", lambda p: velorin.kvr.HFieldSourceType.path(p)),
    ("value", lambda p: velorin.kvr.TextureSource.file(p)),
])
def test_a_path_holding_a_nul_is_a_value_error_naming_its_argument(tmp_path, monkeypatch, argument, call):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "real.xml").write_text("<mujoco><worldbody><geom type='sphere' size='0.1'/></worldbody></mujoco>")
    with pytest.raises(ValueError, match=f"^argument '{argument}': embedded null byte$"):
        call(NUL_PATH)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["real.xml"]


class _FsPath:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


# The decomposition's source and the bake's output folder take an os.PathLike
# and check the path it gives; the launcher's script path is a str alone.
@pytest.mark.parametrize("error, message, call", [
    (ValueError, "^argument 'output_path': embedded null byte$", lambda p: velorin._bake_ibl_map("real.xml", p)),
    (ValueError, "^argument 'path': embedded null byte$", lambda p: velorin.coacd.decompose(p)),
    (TypeError, "^argument 'script_path': '_FsPath' object cannot be converted to 'PyString'$",
     lambda p: velorin._run_with_render_main_thread(p, [])),
])
def test_a_path_like_path_is_checked_as_its_path(tmp_path, monkeypatch, error, message, call):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error, match=message):
        call(_FsPath(NUL_PATH))
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("make, prop", [
    (velorin.kvr.World, "source_path"),
    (velorin.kvr.GaussianCloudSource, "path"),
])
def test_a_scene_path_field_holding_a_nul_names_its_field(make, prop):
    draft = make()
    before = repr(draft)
    with pytest.raises(TypeError, match=rf"^\$\.{prop}: ValueError: embedded null byte$"):
        setattr(draft, prop, NUL_PATH)
    assert repr(draft) == before
