"""Deep link trees from Python: a 100,000-link chain through velorin.kvr
drafts and through a URDF file, converted, compiled and stepped on a thread
with a 2 MB stack (no conversion may recurse once per level)."""
import threading

import numpy as np
import pytest

import velorin
from velorin import kvr

DEPTH = 100_000
HINGE_EVERY = 1_000  # the rest are fixed links: deep tree, small mass blocks


def on_small_stack(job):
    """Runs job() on a new thread with a 2 MB stack and re-raises its failure."""
    failures = []

    def run():
        try:
            job()
        except BaseException as error:  # noqa: B036 - handed to the test's thread
            failures.append(error)

    previous = threading.stack_size(2 << 20)
    try:
        thread = threading.Thread(target=run)
        thread.start()
    finally:
        threading.stack_size(previous)
    thread.join()
    if failures:
        raise failures[0]


def draft_chain(depth):
    # Built top down in place: each link is appended to its parent's stored list.
    root = kvr.Link()
    link = root
    for i in range(depth):
        link.name = f"l{i}"
        link.local_translation = [0.0, 0.0, -0.01]
        if i % HINGE_EVERY == 0:
            hinge = kvr.Joint()
            hinge.name = f"j{i}"
            hinge.axis = [0.0, 1.0, 0.0]
            hinge.ref_ = 0.1 if i == 0 else 0.0
            link.joints = [hinge]
        link.inertial.mass = 0.1
        link.inertial.diag_inertia = [1e-5, 1e-5, 1e-5]
        if i + 1 < depth:
            child = kvr.Link()
            link.children.append(child)
            link = child
    return root


def chain_depth(link):
    depth = 1
    while link.children:
        assert len(link.children) == 1
        link = link.children[0]
        depth += 1
    return depth


def step_finite(model, dofs):
    assert model.num_dof_pos == dofs
    data = velorin.SceneData(model, [1])
    model.step_n(data, 3)
    model.forward_kinematic(data)
    assert np.isfinite(model.get_link_poses(data)).all()


@pytest.mark.parametrize("depth", [20_000, DEPTH])
def test_draft_chain_converts_builds_and_steps(depth):
    def job():
        body = kvr.Body()
        body.link = draft_chain(depth)  # to the model and back into new drafts
        world = kvr.World()
        world.hierarchy.bodies.append(body)
        copy = world.deepcopy()
        assert chain_depth(copy.hierarchy.bodies[0].link) == depth
        step_finite(kvr.build(world), depth // HINGE_EVERY)

    on_small_stack(job)


def test_deep_draft_errors_and_cycles_are_refused():
    def job():
        root = draft_chain(20_000)
        tip = root
        while tip.children:
            tip = tip.children[0]
        tip.children.append(1)
        body = kvr.Body()
        message = str(pytest.raises(TypeError, lambda: setattr(body, "link", root)).value)
        assert message == "$.link: TypeError: 'int' object cannot be converted to 'Link'"
        assert body.link.children == []  # nothing taken over
        tip.children[0] = root  # the chain now holds itself
        message = str(pytest.raises(TypeError, lambda: setattr(body, "link", root)).value)
        assert "contains itself" in message
        tip.children.clear()
        body.link = root  # every draft of the path was released
        assert chain_depth(body.link) == 20_000

    on_small_stack(job)


def test_urdf_chain_loads_and_steps(tmp_path):
    lines = ['<robot name="chain">', '<link name="world"/>']
    for i in range(DEPTH):
        parent = "world" if i == 0 else f"l{i - 1}"
        kind = "continuous" if i % HINGE_EVERY == 0 else "fixed"
        lines.append(
            f'<link name="l{i}"><inertial><origin xyz="0 0 -0.005"/><mass value="0.1"/>'
            '<inertia ixx="1e-5" iyy="1e-5" izz="1e-5" ixy="0" ixz="0" iyz="0"/></inertial></link>'
            f'<joint name="j{i}" type="{kind}"><parent link="{parent}"/><child link="l{i}"/>'
            '<origin xyz="0 0 -0.01"/><axis xyz="0 1 0"/></joint>')
    lines.append("</robot>")
    path = tmp_path / "chain.urdf"
    path.write_text("\n".join(lines))

    def job():
        step_finite(velorin._load_model_from_mjcf_urdf_file(str(path)), DEPTH // HINGE_EVERY)
        world = kvr._from_mjcf_urdf_file(str(path))  # the World into drafts
        assert chain_depth(world.hierarchy.bodies[0].link) == DEPTH + 1  # under the world link

    on_small_stack(job)
