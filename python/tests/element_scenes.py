"""Small MJCF scenes for the element-view tests, loaded through the user's loader."""

import velorin

# No gravity and no contacts: the tests read kinematics they set.
STILL = '<option timestep="{timestep}" gravity="0 0 0"/><default><geom contype="0" conaffinity="0"/></default>'

ROBOT = """
<mujoco>
  {still}
  <worldbody>
    <site name="world_site" pos="1 2 3"/>
    <body name="base" pos="0 0 1">
      <freejoint name="root"/>
      <geom type="box" size="0.1 0.1 0.1" mass="1"/>
      <body name="l1" pos="0.2 0 0">
        <joint name="hinge" type="hinge" axis="0 0 1"/>
        <geom type="sphere" size="0.05" mass="0.5"/>
        <body name="l2" pos="0.2 0 0">
          <joint name="ball" type="ball"/>
          <geom type="sphere" size="0.05" mass="0.5"/>
          <body name="l3" pos="0.2 0 0">
            <joint name="slide" type="slide" axis="1 0 0"/>
            <geom type="sphere" size="0.05" mass="0.5"/>
          </body>
        </body>
      </body>
    </body>
    <body name="target" mocap="true" pos="0 0 3">
      <geom type="sphere" size="0.1"/>
    </body>
    <body name="arm" pos="0 2 0">
      <joint name="a1" type="hinge" axis="0 0 1"/>
      <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.05" mass="1"/>
      <body name="arm2" pos="0.5 0 0">
        <joint name="a2" type="hinge" axis="0 1 0"/>
        <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.05" mass="1"/>
        <body name="arm3" pos="0.5 0 0">
          <joint name="a3" type="hinge" axis="1 0 0"/>
          <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.05" mass="1"/>
          <site name="tip" pos="0.5 0 0"/>
        </body>
      </body>
    </body>
    <body name="static" pos="3 0 0">
      <geom type="box" size="0.1 0.1 0.1" mass="1"/>
    </body>
  </worldbody>
  <actuator>
    <general name="g" joint="a1" gainprm="2" biasprm="0 -3 -4" biastype="affine"/>
    <motor name="m" joint="a2" ctrlrange="-1 1" ctrllimited="true"/>
    <position name="p" joint="a3" kp="10" kv="2"/>
    <velocity name="v" joint="hinge" kv="5"/>
  </actuator>
  {keys}
</mujoco>
"""


def robot(timestep=0.002, keys=""):
    return velorin.load_mjcf_str(ROBOT.format(still=STILL.format(timestep=timestep), keys=keys))


# A parent spinning about z, carrying a jointless child at (1, 0, 0) (merged into it).
SPINNER = """
<mujoco>
  {still}
  <worldbody>
    <body name="parent">
      <joint name="spin" type="hinge" axis="0 0 1"/>
      <geom type="sphere" size="0.1" mass="1"/>
      <body name="merged" pos="1 0 0">
        <geom type="sphere" size="0.1" mass="1"/>
      </body>
    </body>
  </worldbody>
</mujoco>
"""


# A free body with unit inertia about its origin, for forces.
FREE_BOX = """
<mujoco>
  {still}
  <worldbody>
    <body name="box">
      <freejoint/>
      <inertial pos="0 0 0" mass="1" diaginertia="1 1 1"/>
      <geom type="box" size="0.1 0.1 0.1"/>
    </body>
  </worldbody>
</mujoco>
"""


def free_box():
    return velorin.load_mjcf_str(FREE_BOX.format(still=STILL.format(timestep=0.002)))


# Single hinges of unit inertia about z on fixed bases, one actuator each: a
# joint's next velocity shows its actuator's force exactly.
SERVOS = """
<mujoco>
  {still}
  <worldbody>
    <body name="p"><joint name="jp" axis="0 0 1"/><inertial pos="0 0 0" mass="1" diaginertia="1 1 1"/></body>
    <body name="v"><joint name="jv" axis="0 0 1"/><inertial pos="0 0 0" mass="1" diaginertia="1 1 1"/></body>
    <body name="g"><joint name="jg" axis="0 0 1"/><inertial pos="0 0 0" mass="1" diaginertia="1 1 1"/></body>
  </worldbody>
  <actuator>
    <position name="pos" joint="jp" kp="10" kv="2"/>
    <velocity name="vel" joint="jv" kv="5"/>
    <general name="gen" joint="jg" gainprm="2" biasprm="0 -3 -4" biastype="affine"/>
  </actuator>
</mujoco>
"""


def servos():
    return velorin.load_mjcf_str(SERVOS.format(still=STILL.format(timestep=0.002)))


def spinner():
    return velorin.load_mjcf_str(SPINNER.format(still=STILL.format(timestep=0.002)))


class panics:
    """pytest.raises for the panic exception (a RuntimeError subclass the module does not export)."""

    def __init__(self, match=None):
        import pytest
        self._raises = pytest.raises(RuntimeError, match=match)

    def __enter__(self):
        self.info = self._raises.__enter__()
        return self.info

    def __exit__(self, *exc):
        suppressed = self._raises.__exit__(*exc)
        assert type(self.info.value).__name__ == "PanicException", self.info.value
        return suppressed
