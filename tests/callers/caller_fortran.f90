! SPDX-License-Identifier: MIT
!
! A Fortran caller in the traditional style: no interface blocks, every
! argument passed by reference, the functions declared external, and the
! ellipsoid record read through a common block; WGS84 is the library's
! exported record geolocate_wgs84 (a, e2), bound by its C name.
program caller_fortran
  implicit none
  real(8), external :: reast, rnorth, rdir
  real(8) :: a, e2
  common /ellipsoid/ a, e2
  real(8) :: wgs84(2)
  common /wgs84_record/ wgs84
  bind(c, name='geolocate_wgs84') :: /wgs84_record/
  ! Direction codes of latlon, as geolocate.h names them.
  integer, parameter :: llh_to_xyz = 1, xyz_to_llh = 2 ! GEOLOCATE_LLH_TO_XYZ, _XYZ_TO_LLH
  real(8) :: llh(3), xyz(3), back(3), enu(9), v_enu(3), vel(3)
  real(8) :: target(3), look, incidence, range, squint, n, lat, hdg, pi, deg, dist
  integer :: failures, side
  failures = 0
  pi = 4.0d0 * atan(1.0d0)
  deg = pi / 180.0d0

  ! The record is all zero until a geolocation.
  if (a /= 0.0d0 .or. e2 /= 0.0d0) call fail('ellipsoid zero at load', 0.0d0, a)

  llh = [40.0d0 * deg, 10.0d0 * deg, 700.0d3]
  call latlon(wgs84, xyz, llh, llh_to_xyz)
  call latlon(wgs84, xyz, back, xyz_to_llh)
  call expect('round-trip longitude', llh(2), back(2), 1.0d-15)
  call expect('round-trip height', llh(3), back(3), 1.0d-2)
  call norm(xyz, n)
  call expect('norm = |xyz|', sqrt(sum(xyz**2)), n, 1.0d-8)

  lat = 0.0d0
  call expect('reast at the equator = a', wgs84(1), reast(wgs84(1), wgs84(2), lat), 0.0d0)
  call expect('rnorth at the equator', (1.0d0 - wgs84(2)) * wgs84(1), &
              rnorth(wgs84(1), wgs84(2), lat), 0.0d0)
  hdg = pi / 2.0d0
  lat = 40.0d0 * deg
  call expect('rdir east = reast', reast(wgs84(1), wgs84(2), lat), &
              rdir(wgs84(1), wgs84(2), hdg, lat), 1.0d-8)

  ! Velocity north at 7.5 km/s: east-north-up to ECEF with the basis.
  call enubasis(llh(1), llh(2), enu)
  v_enu = [0.0d0, 7500.0d0, 0.0d0]
  call matvec(enu, v_enu, vel)
  range = 850.0d3
  squint = 0.0d0
  side = -1
  call geolocate(xyz, vel, range, squint, side, wgs84(1), wgs84(2), target, look, incidence)
  call latlon(wgs84, back, target, llh_to_xyz)
  dist = sqrt(sum((back - xyz)**2))
  call expect('target at the slant range', range, dist, 5.0d-3)
  if (target(2) <= llh(2)) call fail('right of a northbound track is east', llh(2), target(2))
  call expect('common /ellipsoid/ a', wgs84(1), a, 0.0d0)
  call expect('common /ellipsoid/ e2', wgs84(2), e2, 0.0d0)

  if (failures > 0) then
    print '(a, i0, a)', 'caller_fortran: ', failures, ' failures'
    stop 1
  end if
  print '(a, f10.6, a, f11.6, a, f8.4, a)', 'caller_fortran: ok (target ', target(1) / deg, &
        ' N', target(2) / deg, ' E, look ', look / deg, ' deg)'

contains

  subroutine expect(what, want, got, tol)
    character(*), intent(in) :: what
    real(8), intent(in) :: want, got, tol
    if (.not. abs(got - want) <= tol) call fail(what, want, got)
  end subroutine expect

  subroutine fail(what, want, got)
    character(*), intent(in) :: what
    real(8), intent(in) :: want, got
    print '(a, a, a, es25.17, a, es25.17)', 'FAIL ', what, ': want ', want, ', got ', got
    failures = failures + 1
  end subroutine fail

end program caller_fortran
