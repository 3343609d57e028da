"""The cost of `ContactQuery.is_colliding` in one world of 1,000 boxes resting
on a plane (four contacts each: 4,000 contacts), asked 4,000 geometry pairs at
once: every box against the floor and 3,000 pairs of boxes that do not touch
(median microseconds per call over 101 calls), beside one step of the world.

    PYTHONPATH=build/src/velorin-python /usr/bin/python3 bench/contact_query_bench.py

It prints:
    CASE boxes1000 call=step contacts=<c> us_per_call=<t>
    CASE boxes1000 call=is_colliding pairs=4000 contacts=<c> us_per_call=<t> ns_per_pair=<p>
"""

import numpy as np

import median_time
from script_help import answer_help
import velorin

answer_help(__doc__)

SIDE = 40  # boxes a row, 1 m apart; 25 rows
BOXES = 1000
PAIRS = 4000
CALLS = 101


def scene():
    boxes = "".join(f'<body pos="{i % SIDE} {i // SIDE} 0.1"><freejoint/><geom name="b{i}" type="box" '
                    f'size="0.1 0.1 0.1"/></body>' for i in range(BOXES))
    return (f'<mujoco><worldbody><geom name="floor" type="plane" size="50 50 0.1"/>{boxes}'
            f'</worldbody></mujoco>')


def main():
    model = velorin.load_mjcf_str(scene())
    data = velorin.SceneData(model)
    model.step_n(data, 20)  # settled on their faces
    query = model.get_contact_query(data)
    contacts = int(query.num_contacts)

    floor = model.get_geom_index("floor")
    boxes = np.array([model.get_geom_index(f"b{i}") for i in range(BOXES)], np.uint32)
    rng = np.random.default_rng(0)
    others = rng.choice(boxes, size=(PAIRS - BOXES, 2))
    others = others[others[:, 0] != others[:, 1]]
    while len(others) < PAIRS - BOXES:
        others = np.concatenate([others, [[boxes[0], boxes[1]]]])
    pairs = np.concatenate([np.stack([boxes, np.full(BOXES, floor, np.uint32)], axis=1), others]).astype(np.uint32)
    answers = query.is_colliding(pairs)
    assert answers[:BOXES].all() and not answers[BOXES:].any()

    step = median_time.median_us(lambda: model.step(data), CALLS)
    colliding = median_time.median_us(lambda: query.is_colliding(pairs), CALLS)
    print(f"CASE boxes{BOXES} call=step contacts={contacts} us_per_call={step:.1f}")
    print(f"CASE boxes{BOXES} call=is_colliding pairs={PAIRS} contacts={contacts} us_per_call={colliding:.1f} "
          f"ns_per_pair={1000 * colliding / PAIRS:.1f}")


if __name__ == "__main__":
    main()
