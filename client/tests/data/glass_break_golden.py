# Writes glass_break_golden.txt: one pane break cut in double precision,
# apart from the client's code, for the cut's golden test.
import math

M32 = 0xFFFFFFFF


def mix32(h):
    h &= M32
    h ^= h >> 16
    h = (h * 0x85EBCA6B) & M32
    h ^= h >> 13
    h = (h * 0xC2B2AE35) & M32
    h ^= h >> 16
    return h


def unit(x):
    return (mix32(x) >> 8) / 2.0**24


origin = (1.0, 1.5, -2.0)
bx, by, n = (0.0, 0.0, -1.0), (0.0, 1.0, 0.0), (1.0, 0.0, 0.0)
he = (0.6, 0.45)
thickness = 0.006
p = (0.1, -0.05)
vel = (-4.0, 0.5, 1.0)
seed = 12345


def add(*vs):
    return tuple(sum(c) for c in zip(*vs))


def mul(k, v):
    return tuple(k * c for c in v)


def world(q):
    return add(origin, mul(q[0], bx), mul(q[1], by))


theta = [2 * math.pi * i / 12 + (0 if i == 0 else -0.22 + 0.44 * unit(0x9E3779B9 + seed * 0x9E3779B1 + i)) for i in range(12)]
theta.append(2 * math.pi)
rho = [0, 0.04, 0.062, 0.0961, 0.14895497, max(1.2 * math.hypot(*he), 0.23088022)]
t = max(0.5 * thickness, 0.01)
lines = ["# sector ring | position | linear velocity | angular velocity | collider half extents | centre | 10 vertices"]
for s in range(12):
    for r in range(5):
        def corner(rad, ang):
            return tuple(max(-h, min(h, p[i] + rad * (math.cos(ang) if i == 0 else math.sin(ang)))) for i, h in enumerate(he))
        c = [corner(rho[r], theta[s]), corner(rho[r + 1], theta[s]), corner(rho[r + 1], theta[s + 1]), corner(rho[r], theta[s + 1])]
        area = 0.5 * abs(sum(c[i][0] * c[(i + 1) % 4][1] - c[(i + 1) % 4][0] * c[i][1] for i in range(4)))
        if area < 0.0004:
            continue
        m = (sum(q[0] for q in c) / 4, sum(q[1] for q in c) / 4)
        g = (s * 257 + r + seed * 0x68E31DA4) & M32
        ux, uy = unit(g + 0x9E3779B9), unit(g + 0x9E3779BA)
        span_a = max(abs(c[0][0] - c[2][0]), abs(c[1][0] - c[3][0]))
        span_b = max(abs(c[0][1] - c[2][1]), abs(c[1][1] - c[3][1]))
        q = (m[0] + (0.6 * ux - 0.3) * span_a, m[1] + (0.6 * uy - 0.3) * span_b)
        wm = world(m)
        up = mul(t, n)
        verts = [add(world(x), up, mul(-1, wm)) for x in c] + [add(world(q), up, mul(-1, wm))]
        verts += [add(world(x), mul(-1, up), mul(-1, wm)) for x in c] + [add(world(q), mul(-1, up), mul(-1, wm))]
        ea = max(0.5 * (max(x[0] for x in c) - min(x[0] for x in c)), 0.015)
        eb = max(0.5 * (max(x[1] for x in c) - min(x[1] for x in c)), 0.015)
        big, small = max(ea, eb), max(min(ea, eb), 0.015)
        a = [abs(x) for x in n]
        if a[0] >= a[1] and a[0] >= a[2]:
            half = (t, big, small)
        elif a[1] >= a[2]:
            half = (big, t, small)
        else:
            half = (big, small, t)
        d = math.hypot(m[0] - p[0], m[1] - p[1])
        h = (s * 31 + r + seed * 0x27D4EB2D) & M32
        u = [unit(h + 0x9E3779B9 + k) for k in range(7)]
        lin = add(mul(math.exp(-2 * d), vel), mul(2 * u[0] - 1, n), mul(3 * u[1] - 1.5, bx), mul(3 * u[2] - 1.5, by), (0, 0.5 + 2 * u[6], 0))
        ang = (50 * u[3] - 25, 50 * u[4] - 25, 50 * u[5] - 25)
        fields = [f"{s} {r}"] + [" ".join(f"{x:.6f}" for x in v) for v in (wm, lin, ang, half, q)]
        fields.append(" ".join(f"{x:.6f}" for v in verts for x in v))
        lines.append(" | ".join(fields))
open(__file__.replace(".py", ".txt"), "w").write("\n".join(lines) + "\n")
