#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The reference values of tests/theory/theory_test.cpp, computed independently of the C++.

Run by hand (python3 tests/theory/reference_values.py, with python3-mpmath); it prints the
tables that the test holds. Everything is computed with mpmath at 40 digits: the integrals
of psi in closed form from mpmath's own erf and erfi, the mean times by mpmath's quadrature
of the standard formulas, the breeding chance and the branching process by direct sums and
iteration. No table is read at test time.
"""
import mpmath as mp

mp.mp.dps = 40


def gauss_integral(beta, c, L):
    """int_0^L exp(-beta d - c d^2) dd, from erf (c > 0), erfi (c < 0) or exp (c = 0)."""
    beta, c, L = mp.mpf(beta), mp.mpf(c), mp.mpf(L)
    if c == 0:
        return L if beta == 0 else -mp.expm1(-beta * L) / beta
    if c > 0:
        k = mp.sqrt(c)
        z0 = beta / (2 * k)
        z1 = z0 + k * L
        # erfc(z0) - erfc(z1), written so that no difference of two numbers near 2 is taken.
        if z1 <= 0:
            between = mp.erfc(-z1) - mp.erfc(-z0)
        elif z0 >= 0:
            between = mp.erfc(z0) - mp.erfc(z1)
        else:
            between = mp.erf(z1) - mp.erf(z0)
        return mp.sqrt(mp.pi) / (2 * k) * mp.exp(z0 * z0) * between
    k = mp.sqrt(-c)
    w0 = -beta / (2 * k)
    return mp.sqrt(mp.pi) / (2 * k) * mp.exp(-w0 * w0) * (mp.erfi(w0 + k * L) - mp.erfi(w0))


class Diffusion:
    def __init__(self, s12, s11, ne):
        self.ne = mp.mpf(ne)
        self.a = 4 * self.ne * mp.mpf(s12)
        self.c = 2 * self.ne * (mp.mpf(s11) - 2 * mp.mpf(s12))

    def g(self, x):
        return -(self.a * x + self.c * x * x)

    def F(self, x):  # int_0^x psi (each of F and G directly: I - F would lose every digit)
        return gauss_integral(self.a, self.c, x) if x > 0 else mp.mpf(0)

    def psi(self, x):
        return mp.exp(self.g(x))

    def I(self):
        return self.F(1)

    def G(self, x):  # int_x^1 psi, as psi(x) int_0^(1 - x) exp(g(x + d) - g(x)) dd
        if x >= 1:
            return mp.mpf(0)
        return self.psi(x) * gauss_integral(self.a + 2 * self.c * x, self.c, 1 - x)

    def V(self, x):  # where a quadrature node rounds onto an end, a tiny one in its place
        return max(x * (1 - x), mp.mpf(10) ** -300) / (2 * self.ne)

    def points(self, extra):
        """The pieces of [0, 1] for mpmath's quadrature: the ends, the places of change and
        distances doubling from them."""
        centres = [mp.mpf(0), mp.mpf(1)] + [mp.mpf(e) for e in extra]
        if self.c != 0:
            v = -self.a / (2 * self.c)
            if 0 < v < 1:
                centres.append(v)
        scale = min(mp.mpf(1) / (abs(self.a) + 2 * abs(self.c) + 1), *[min(e, 1 - e) for e in centres if 0 < e < 1])
        cuts = set(centres)
        for c in centres:
            d = scale
            while d < 1:
                for q in (c - d, c + d):
                    if 0 < q < 1:
                        cuts.add(q)
                d *= 2
        return sorted(cuts)

    def u(self, p):
        return self.F(p) / self.I()

    def fixation_time(self, p):
        I, Fp, Gp = self.I(), self.F(p), self.G(p)

        def k(x):
            if x >= p:
                return 2 * self.F(x) * self.G(x) / (I * self.V(x) * self.psi(x))
            return 2 * Gp * self.F(x) ** 2 / (Fp * I * self.V(x) * self.psi(x))

        return mp.quad(k, self.points([p]))

    def loss_time(self, p):
        I, Fp, Gp = self.I(), self.F(p), self.G(p)

        def k(x):
            if x <= p:
                return 2 * self.F(x) * self.G(x) / (I * self.V(x) * self.psi(x))
            return 2 * Fp * self.G(x) ** 2 / (Gp * I * self.V(x) * self.psi(x))

        return mp.quad(k, self.points([p]))

    def exit_time(self, p):
        I, Fp, Gp = self.I(), self.F(p), self.G(p)

        def k(x):
            if x <= p:
                return 2 * Gp * self.F(x) / (I * self.V(x) * self.psi(x))
            return 2 * Fp * self.G(x) / (I * self.V(x) * self.psi(x))

        return mp.quad(k, self.points([p]))


def breeding_chance(sites, w22sq=mp.mpf("2.5")):
    """E[min(sites, 1 + X, Y) / (1 + X)], X and Y Poisson(sites w22^2 / 2), by direct sums."""
    mu = sites * w22sq / 2
    top = int(mu + 60 * mp.sqrt(mu) + 60)
    pmf = [mp.exp(-mu) * mu**k / mp.factorial(k) for k in range(top)]
    total = mp.mpf(0)
    for x in range(top):
        m = min(sites, 1 + x)
        mean_min = sum(y * pmf[y] for y in range(m)) + m * (1 - sum(pmf[:m]))
        total += pmf[x] * mean_min / (1 + x)
    return total


def branching(d12, b):
    """The takeover chance and E[T | loss] of the process with breeding chance b."""
    w22 = mp.sqrt(mp.mpf("2.5"))
    lam = w22 * w22 * (1 + mp.mpf(d12) / 100) / 2
    f = lambda s: 1 - b + b * mp.exp(-lam * (1 - s))
    q = mp.mpf(0)
    if lam * b > 1:
        for _ in range(100000):
            nxt = f(q)
            if abs(nxt - q) < mp.mpf(10) ** -35:
                break
            q = nxt
    else:
        q = mp.mpf(1)
    loss = mp.exp(-lam * (1 - q))  # the male breeds for certain
    fn, mean = mp.mpf(0), mp.mpf(1)
    while True:
        term = 1 - mp.exp(-lam * (1 - fn)) / loss
        mean += term
        if term < mp.mpf(10) ** -30:
            break
        fn = f(fn)
    return 1 - loss, mean


def row(*values):
    return "{" + ", ".join(v if isinstance(v, str) else mp.nstr(v, 17) for v in values) + "},"


def main():
    print("// LogGaussIntegral: beta, c, L, log J")
    for beta, c, L in [(0.3, 0.2, 1), (-0.7, 0.9, 0.5), (5, 0, 1), (-5, 0, 1), (40, 30, 1),
                       (-40, 30, 1), (-400, 30, 1), (20, -30, 1), (-20, -30, 1),
                       (90, -30, 1), (1e6, 1e6, 0.5), (-1e6, 4e5, 1), (2e3, -1e4, 0.3),
                       (-2e3, -1e4, 0.3), (64, -48, 0.999), (1e9, -5e8, 1e-9)]:
        print(row(mp.mpf(beta), mp.mpf(c), mp.mpf(L), mp.log(gauss_integral(beta, c, L))))
    print("// ScaledErfc, Dawson: x, exp(x^2) erfc(x), exp(-x^2) int_0^x exp(t^2) dt")
    for x in ["0.001", "0.5", "1", "3", "6.9", "7.1", "12", "25.9", "26.1", "300"]:
        x = mp.mpf(x)
        print(row(x, mp.exp(x * x) * mp.erfc(x), mp.sqrt(mp.pi) / 2 * mp.exp(-x * x) * mp.erfi(x)))
    print("// diffusion: sites, d12, d11, u(p), t1(p), t0(p), exit time from p* (0: none)")
    for sites, d12, d11 in [(200, 2, 4), (200, 4, 4), (200, 0, 4), (200, -2, 4), (200, 0, 0),
                            (200, 4, 2), (200, 4, 0), (200, 8, 4), (200, -2, -4), (20, 2, 4),
                            (100000, 2, 4), (100000, -1, 1)]:
        s12, s11 = mp.mpf(d12) / 100, mp.mpf(d11) / 100
        d = Diffusion(s12, s11, 2 * sites)
        p = 1 / mp.mpf(4 * sites)
        balance = mp.mpf(0)
        if s12 > 0 and s11 < s12:
            balance = d.exit_time(s12 / (2 * s12 - s11))
        print(row(str(sites), str(d12), str(d11), d.u(p), d.fixation_time(p), d.loss_time(p),
                  balance))
    print("// breeding chance: sites, b")
    for sites in [1, 20, 50, 99, 200, 1000]:
        print(row(str(sites), breeding_chance(sites)))
    print("// branching: sites (0: a large colony), d12, takeover chance, E[T | loss]")
    for sites, d12 in [(0, 2), (0, 4), (0, 20), (0, 150), (0, -2), (0, -20), (200, 2), (50, 4),
                       (20, 2)]:
        b = mp.mpf("0.8") if sites == 0 else breeding_chance(sites)
        chance, mean = branching(d12, b)
        print(row(str(sites), str(d12), chance, mean))


if __name__ == "__main__":
    main()
