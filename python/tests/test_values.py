"""IntegrationType, Shape, ColliderShape and DisjointIndices."""

import numpy as np
import pytest

import velorin
from velorin import DisjointIndices, Shape
from velorin.low import ColliderShape, IntegrationType


@pytest.mark.parametrize("member, value, text", [
    (IntegrationType.Explicit, 0, "IntegrationType.Explicit"),
    (IntegrationType.ImplicitVelocity, 1, "IntegrationType.ImplicitVelocity"),
    (IntegrationType.Implicit, 2, "IntegrationType.Implicit"),
    (Shape.Sphere, 0, "Shape.Sphere"),
    (Shape.Mesh, 7, "Shape.Mesh"),
    (Shape.Plane, 9, "Shape.Plane"),
    (ColliderShape.ConvexHull, 7, "ColliderShape.ConvexHull"),
    (ColliderShape.Sdf, 8, "ColliderShape.Sdf"),
])
def test_enumeration_members(member, value, text):
    assert int(member) == value
    assert repr(member) == text
    assert member == value and not member != value


def test_enumeration_comparisons():
    assert IntegrationType.Explicit != IntegrationType.Implicit
    assert Shape.Sphere != 256
    assert (Shape.Sphere == "Sphere") is False
    assert Shape.Sphere == ColliderShape.Sphere.__int__()
    for a, b in [(IntegrationType.Explicit, IntegrationType.Implicit), (Shape.Cuboid, Shape.Ellipsoid)]:
        with pytest.raises(TypeError):
            a < b
        with pytest.raises(TypeError):
            a >= b


def test_enumeration_listings():
    assert len(Shape.types()) == 10 and len(ColliderShape.types()) == 9
    assert Shape.types()[7] == Shape.Mesh
    assert Shape.type_names()[5] == "infiniteplane"
    assert ColliderShape.type_names()[7] == "convexhull"
    assert not hasattr(IntegrationType, "types")


@pytest.mark.parametrize("indices, size", [
    ([3, 1, 3, 2], 3),
    ([], 0),
    (np.array([True, False, True]), 2),
    ([True, False, True], 2),
    ((np.int64(4), 5), 2),
    ([True, 1], 1),
])
def test_disjoint_indices_sizes(indices, size):
    value = DisjointIndices(indices)
    assert value.size == size == len(value)


@pytest.mark.parametrize("indices", ["012", [-1], [1, -1], [0.5], None, 3, [[1]], [True, 2.0]])
def test_disjoint_indices_refused(indices):
    with pytest.raises(TypeError, match="^Invalid input type for DisjointIndices$"):
        DisjointIndices(indices)


def test_disjoint_indices_order_and_masks_select_worlds(pendulum):
    data = velorin.SceneData(pendulum, [4])
    data.set_dof_vel(np.arange(4, dtype=np.float32)[:, None])
    cases = [
        (DisjointIndices([3, 1, 3, 2]), [3, 1, 2]),
        (DisjointIndices([True, False, True]), [1, 0]),  # Python booleans read as integers first
        (DisjointIndices(np.array([True, False, True])), [0, 2]),  # NumPy's do not
        (DisjointIndices([np.True_, np.False_, np.True_, np.True_]), [0, 2, 3]),
        (DisjointIndices([False, np.True_, True]), [1, 2]),  # not all integers: a mask
        (DisjointIndices(np.array([False, True])), [1]),
        (DisjointIndices(np.array([2, 0], np.int64)), [2, 0]),
        (DisjointIndices([np.uint8(1), 3]), [1, 3]),
    ]
    for indices, worlds in cases:
        assert data[indices].dof_vel.ravel().tolist() == worlds
